<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>DefaultOperatingInstruction</name>
    <message>
        <source>Form</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>默认操作键位说明</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FrameInfoWidget</name>
    <message>
        <source>帧率</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>56ms</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>30FPS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1FPS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1ms</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LoadingDialog</name>
    <message>
        <source>Loading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请稍候…</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LoginDialog</name>
    <message>
        <source>Dialog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>游客进入</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>登录</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MAC_APPLICATION_MENU</name>
    <message>
        <source>About %1</source>
        <translation>关于%1</translation>
    </message>
    <message>
        <source>Hide %1</source>
        <translation>隐藏%1</translation>
    </message>
    <message>
        <source>Hide Others</source>
        <translation>隐藏其他</translation>
    </message>
    <message>
        <source>Preferences...</source>
        <translation>偏好设置…</translation>
    </message>
    <message>
        <source>Quit %1</source>
        <translation>退出%1</translation>
    </message>
    <message>
        <source>Services</source>
        <translation>服务</translation>
    </message>
    <message>
        <source>Show All</source>
        <translation>显示所有</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>MainWindow</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>设置</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>最小化</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>最大化</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>关闭</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>光晕3:士兵官长</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>排队用时：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>账号排队：       人</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>已分配账号：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>使用自己的Steam账号</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>服务器排队：     人</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>服务器已就绪</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>（该功能火速开发中）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>游戏联机</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>关闭联机加快账号排队哦</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0%</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>切换输入法</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>挂机</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>退出登录</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>启动总时长</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>实名认证</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>站内信</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>购买此游戏</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+Alt+[, Ctrl+Alt+]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+Alt+-, Ctrl+Alt+=</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MaskLayerTrailVip</name>
    <message>
        <source>Form</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>获得2天试用会员</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>好的(3s)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Minor</name>
    <message>
        <source>Minor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QPushButton{background:#1E2336;border:none;border-image:url(:/settingspng/settingspng/expand_normal.png);}QPushButton:hover{border-image:url(:/settingspng/settingspng/expand_hover.png);}</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RemainingTimeWidget</name>
    <message>
        <source>Form</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QWidget#RemainingTimeWidget{ border-image: url(:/remainingtime/remainingtime/timelastbg.png);
background: rgb(85, 255, 255); 
}</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>border-image: url(:/remainingtime/remainingtime/clockico.png);</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>border-image: url(:/remainingtime/remainingtime/timefont.png);</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>font-weight: 400;
font-size: 23px;
color: #FBFBFB;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>00:00:00</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>background: transparent;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QPushButton{border-image: url(:/remainingtime/remainingtime/立即续时normal.png);}
QPushButton:hover{border-image: url(:/remainingtime/remainingtime/立即续时hover.png);}</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QPushButton{border-image: url(:/remainingtime/remainingtime/订购会员font.png);}
QPushButton:hover{border-image: url(:/remainingtime/remainingtime/订购会员hover.png);}</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QPushButton{border-image: url(:/remainingtime/remainingtime/立即登录normal.png);}
QPushButton:hover{border-image: url(:/remainingtime/remainingtime/立即登录hover.png);}</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>font-size: 15px;
color: rgb(251, 251, 251);</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>APP端时长</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>剩余时长：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QLabel {
	font-family: Korolev-Bold;
	font-size: 18px;
	color: #FF8500;
	text-align: left;
}</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>00:00</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QPushButton{border-image: url(:/res/image/fangkuai_buy_normal.png);}
QPushButton:hover{border-image: url(:/res/image/fangkuai_buy_hover.png);}</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingsWidget</name>
    <message>
        <source>Form</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>线路一</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>空闲</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>线路二</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>线路三</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>线路四</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>切换后游戏将重启，仅保留最近一次存档</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>确定</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>取消</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>显示帧率</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>分辨率</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>需重启游戏后生效 </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>超清1080P</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>800K/S</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>高清720P</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>500K/S</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>标清720P</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>400K/S</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>流畅360P</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>300K/S</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>清晰度</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>高清</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>超清</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>蓝光</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>原画</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>亮度</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>仅在游戏全屏时生效 </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>50%</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>音量</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>恢复默认</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>当前版本</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>检测更新</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>您正在使用最新版本</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>查看版本详情</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>正升级到新版本</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>立即更新</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>用户协议</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>隐私协议</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>版权申明</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>更新提醒</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>游戏需要更新，通知管理员起来加班啦！</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>我还有其它问题</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;a href=&quot;void&quot; style=&quot;color:#07F5C6;text-decoration:none;&quot;&gt;去填写&lt;/a&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>立即提交</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>鼠标灵敏度</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>高</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>低</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>10</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>滚轮灵敏度</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>启用本地鼠标渲染（慎重！） </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>鼠标锁定与解锁</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>保存</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请输入挂机时长</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>小时</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>分钟</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>剩余挂机总时长：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>开始挂机</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>您输入的时长超出剩余挂机时长</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>版本修复</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>当使用软件出现异常时，可以尝试对当前版本文件
进行修复还原，以解决新版本出现的问题。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>清空本地数据</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>修复客户端</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>恢复默认设置</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ToastLabelWidget</name>
    <message>
        <source>Form</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>text1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>text2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZoruWidget</name>
    <message>
        <source>Form</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>minor_toolmenu</name>
    <message>
        <source>Form</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QPushButton{background:#1E2336;border:none;border-image:url(:/settingspng/settingspng/pack_normal.png);}QPushButton:hover{border-image:url(:/settingspng/settingspng/pack_hover.png);}</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>返回</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QPushButton{background:#181C2B;border:none;text-align:bottom center;color:rgba(208, 229, 255, 102);font:bold 12px &quot;Mircrosoft YaHei&quot;;border-image:url(:/settingspng/settingspng/back_normal.png);}QPushButton:hover{border-image:url(:/settingspng/settingspng/back_hover.png);}</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QLabel{border-image:url(:/settingspng/settingspng/novice_normal.png);}QLabel:hover{border-image:url(:/settingspng/settingspng/novice_hover.png);}</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Option+Enter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QPushButton{background:#181C2B;border:none;text-align:bottom center;color:rgba(208, 229, 255, 102);font:bold 12px &quot;Mircrosoft YaHei&quot;;border-image:url(:/settingspng/settingspng/max icon_normal2x.png);}QPushButton:hover{border-image:url(:/settingspng/settingspng/max icon_hover2x.png);}</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>旋转屏幕</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QPushButton{background:#181C2B;border:none;text-align:bottom center;color:rgba(208, 229, 255, 102);font:bold 12px &quot;Mircrosoft YaHei&quot;;image:url(:/settingspng/settingspng/rotatedisplay_normal.png);}QPushButton:hover{image:url(:/settingspng/settingspng/rotatedisplay_hover.png);}</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>按键设置</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QPushButton{background:#181C2B;border:none;text-align:bottom center;color:rgba(208, 229, 255, 102);font:bold 12px &quot;Mircrosoft YaHei&quot;;image:url(:/settingspng/settingspng/option icon_normal2x.png);}QPushButton:hover{image:url(:/settingspng/settingspng/option icon_hover2x.png);}</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QPushButton{background:#181C2B;border:none;text-align:bottom center;color:rgba(208, 229, 255, 102);font:bold 12px &quot;Mircrosoft YaHei&quot;;image:url(:/gamepadico/gamepadico/shoubingnormal.png);}QPushButton:hover{image:url(:/gamepadico/gamepadico/shoubinghover.png);}</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>F2鼠标解锁</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QPushButton{background:#181C2B;border:none;text-align:bottom center;color:rgba(208, 229, 255, 102);font:bold 12px &quot;Mircrosoft YaHei&quot;;image:url(:/settingspng/settingspng/mouse lock_normal2x.png);}QPushButton:hover{image:url(:/settingspng/settingspng/mouse lock_hover2x.png);}</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>一键静音</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QCheckBox{background:#181C2B;border:none;text-align:bottom center;color:rgba(208, 229, 255, 102);font:bold 12px &quot;Mircrosoft YaHei&quot;;spacing:0px;}QCheckBox::indicator{width:70px;height:70px;}QCheckBox::indicator:unchecked{image:url(:/settingspng/settingspng/voiceon_normal2x.png);}QCheckBox::indicator:unchecked:hover{image:url(:/settingspng/settingspng/voiceon_hover2x.png);}QCheckBox::indicator:checked{image:url(:/settingspng/settingspng/voiceoff_normal2x.png);}QCheckBox::indicator:checked:hover{image:url(:/settingspng/settingspng/voiceoff_hover2x.png);}</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>更新提醒</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QPushButton{background:#181C2B;border:none;text-align:bottom center;color:rgba(208, 229, 255, 102);font:bold 12px &quot;Mircrosoft YaHei&quot;;border-image:url(:/settingspng/settingspng/updatenormal2x.png);}QPushButton:hover{border-image:url(:/settingspng/settingspng/updatehover2x.png);}</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>退出游戏</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QPushButton{background:#181C2B;border:none;text-align:bottom center;color:rgba(208, 229, 255, 102);font:bold 12px &quot;Mircrosoft YaHei&quot;;image:url(:/settingspng/settingspng/quit_normal2x.png);}QPushButton:hover{image:url(:/settingspng/settingspng/quit_hover2x.png);}</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>realname</name>
    <message>
        <source>Form</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>实名认证</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>根据国家规定，请进行实名认证，否则您将无法体验该游戏。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>查看详情</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>立即认证</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>rerealname</name>
    <message>
        <source>Form</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>查看详情</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>更新认证</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>实名认证</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>根据国家规定，未成年人使用游戏时间段仅周五、周六、周日及法定节假日，使用游戏时长为以上时间段内的20:00-21:00。</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
