<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>DeveloperDialog</name>
    <message>
        <source>开发者模式</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>强更（不管当前是否最新）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>切换环境</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>软件渲染</source>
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
        <source>Min</source>
        <translation>最小化</translation>
    </message>
    <message>
        <source>about rudoRezu</source>
        <translation>关于Zoruplay</translation>
    </message>
    <message>
        <source>window</source>
        <translation>窗口</translation>
    </message>
    <message>
        <source>MainWindow</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+A</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+M</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RepairDialog</name>
    <message>
        <source>提示</source>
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
        <source>当使用软件出现异常时，可以尝试对当前版本文件进行修复还原，以解决新版本出现的问题。</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ToastWidget</name>
    <message>
        <source>Form</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>runtimelib</name>
    <message>
        <source>Form</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>游戏环境检测</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>游戏库检测中请稍后</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0%</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>检测发现本机缺少xx个游戏运行库可能会大致游戏无法启动，是否立即下载安装</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>立即下载</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>取消</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>下载中(1/8)  安装中(1/8)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>安装完成</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>确定</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>检测未发现缺失游戏运行库</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>setting_widget</name>
    <message>
        <source>设置</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>系统设置</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>启动设置</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>开机自动启动</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>启动自动登录</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>关闭面板操作</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>二次确认</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>佐鲁键</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>启动客户端</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>启动游戏后</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>游戏商店最小化</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>保持界面状态</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
