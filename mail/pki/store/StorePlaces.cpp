/*
 * Works out, on each call, the folders and the bundle file a certificate store is read from. It
 * uses the process-wide overrides when they are set and the environment when they are not. The
 * overrides and the environment reads sit behind one mutex, so a setter called during placesOf
 * takes effect on the next call.
 */
#include "pki/store/StorePlaces.h"

#include <cstring>
#include <mutex>

#include "foundation/Psdk.h"
#include "foundation/StringBuffer.h"

namespace StorePlaces {
namespace {

struct Settings {
    std::mutex lock;
    std::string dataHome, dataDirs, caBundle;
};

// A function-local static, so the settings exist before the first setter or placesOf call whatever
// the order of static initialisation.
Settings& settings() {
    static Settings s;
    return s;
}

std::string environment(const char* name) {
    StringBuffer value;
    if (!Psdk::getEnvironmentVariable(name, value)) return {};
    return value.getString();
}

// XDG: an unset or empty variable means its default, and so does a relative path.
std::string dataHomeNow(const std::string& configured) {
    // A configured folder is used as given, without the absolute-path check the environment value
    // gets. When HOME is empty as well, the result is empty and the current user has no places.
    if (!configured.empty()) return configured;
    std::string home = environment("XDG_DATA_HOME");
    if (!home.empty() && home[0] == '/') return home;
    home = environment("HOME");
    return home.empty() ? std::string() : home + "/.local/share";
}

std::vector<std::string> dataDirsNow(const std::string& configured) {
    std::string list = configured.empty() ? environment("XDG_DATA_DIRS") : configured;
    if (list.empty()) list = "/usr/local/share/:/usr/share/";
    std::vector<std::string> dirs;
    size_t start = 0;
    // The <= also visits the segment after a trailing colon. For example, "/a::b:/c/" yields "/a"
    // and "/c/"; the empty segment and the relative "b" are dropped.
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string dir = list.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/') dirs.push_back(dir);
        start = end + 1;
    }
    return dirs;
}

std::string storeFolder(std::string base, const char* storeName) {
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/plandora/certs/" + storeName;
}

}  // namespace

std::vector<Place> placesOf(bool localMachine, const char* storeName) {
    Settings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    std::vector<Place> places;
    if (!localMachine) {
        const std::string home = dataHomeNow(s.dataHome);
        // A current-user store has at most one place, and none when no data home can be found.
        if (!home.empty()) places.push_back({storeFolder(home, storeName), false});
        return places;
    }
    if (std::strcmp(storeName, "ROOT") == 0)
        places.push_back({s.caBundle.empty() ? "/etc/ssl/certs/ca-certificates.crt" : s.caBundle, true});
    for (const std::string& dir : dataDirsNow(s.dataDirs)) places.push_back({storeFolder(dir, storeName), false});
    return places;
}

void setDataHome(const std::string& folder) {
    std::lock_guard<std::mutex> guard(settings().lock);
    settings().dataHome = folder;
}

void setDataDirs(const std::string& colonSeparated) {
    std::lock_guard<std::mutex> guard(settings().lock);
    settings().dataDirs = colonSeparated;
}

void setCaBundle(const std::string& file) {
    std::lock_guard<std::mutex> guard(settings().lock);
    settings().caBundle = file;
}

}  // namespace StorePlaces
