#pragma once
// Where the system certificate stores live on this machine. A current-user store is
// "<data home>/plandora/certs/<NAME>/"; a local-machine store is the same folder under
// each data folder in turn, and the local-machine ROOT store reads the system's CA bundle
// before its folders. The bases default to the XDG data folders and the Debian bundle;
// they are library settings, so tests point them at scratch folders.
#include <string>
#include <vector>

namespace StorePlaces {

// One place to read: a folder of certificate files, or a bundle file.
struct Place {
    std::string path;
    bool isBundle = false;
};

// The places of the store, in the order its certificates are enumerated.
std::vector<Place> placesOf(bool localMachine, const char* storeName);

// Settings; an empty text (or no call) restores the default taken from the environment.
void setDataHome(const std::string& folder);          // default $XDG_DATA_HOME, else $HOME/.local/share
void setDataDirs(const std::string& colonSeparated);  // default $XDG_DATA_DIRS, else /usr/local/share/:/usr/share/
void setCaBundle(const std::string& file);            // default /etc/ssl/certs/ca-certificates.crt

}  // namespace StorePlaces
