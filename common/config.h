// The per-user data folder, the INI accessors, folder helpers, clean-ups and web-UI addresses.
#pragma once

#include <QString>
#include <QVariant>

#include <cstddef>
#include <string>

namespace zoru {

std::string GetDataPath();
// The data folder's name, without making sure that it exists.
std::string DataPathText();
std::string GetConfigFilePath();
QString GetConfigFilePath2();
std::string GetUserDataFilePath();
std::string GetDbPath();

std::string GetIniStr(std::string key, std::string default_value, std::string file);
int GetIniInt(std::string key, int default_value, std::string file);
float GetIniFloat(std::string key, float default_value, std::string file);
// Writes one value of an INI file and makes sure it reached the disk; on failure the value is
// not kept (reads give the old one), the failure is reported (writefail.h) and false returned.
bool WriteSetting(const QString& file, const QString& key, const QVariant& value);
// Removes one entry of an INI file and everything below it, checked the same way.
bool RemoveSetting(const QString& file, const QString& key);
void SetIniStr(std::string key, std::string value, std::string file);
void SetIniInt(std::string key, int value, std::string file);
void SetIniFloat(std::string key, float value, std::string file);
void DelIniKey(const std::string& section, const std::string& key, const std::string& file);

int GetPrivateIniInt(std::string key, int default_value);
std::string GetPrivateIniStr(std::string key, std::string default_value);
float GetPrivateIniFloat(std::string key, float default_value);
void SetPrivateIniInt(std::string key, int value);
void SetPrivateIniStr(std::string key, std::string value);

void ChangeCurrentDirectory(const char* dir);
// Joins the application folder with the relative path in `path`, in place. When the result does
// not fit `size` bytes (with its terminating zero) the buffer is left unchanged.
const char* AddPathUtf8(char* path, size_t size);

// The launcher's executable folder, seen from a program in `program_folder`: that folder itself,
// or for the player, whose bundle lies in the launcher bundle's PlugIns folder, the launcher's.
QString LauncherFolder(const QString& program_folder);
// The outside repair program, "Repair.exe" in the launcher's executable folder, as an absolute
// path; repair_program_override, when set, takes its place (tests).
QString GetRepairProgramPath();
extern QString repair_program_override;

void RemoveGames();
void CleanCache();
// Makes what the user owns owner-only: the data folder and its log, cache and temp folders 0700,
// the INI, user data, page database and record file 0600; each change is logged.
void TightenDataFolder();
void CleanData();

// The data folder's web UI, which replaces the shipped one, when it is a folder of the user's
// own holding an index page; else empty (anything else at the name is ignored).
QString CustomWebUiFolder();
void AdjustUrl(QString& url);
QString AdjustUrlCopy(const QString& url);

}  // namespace zoru
