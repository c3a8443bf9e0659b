// The installation layout: which edition runs and where its library is.
#pragma once

#include "ops/library.h"

#include <expected>
#include <string>
#include <string_view>

// What start-up needs to know about the installation.
struct install {
    std::string Root; // the library folder
    edition Edition = edition::pocket;
    std::string ToolsDir; // the installation's tool folder; empty in pocket
    std::string Inside;   // the installation's page source folder; empty in pocket
};

// The library a studio start opens: home (REELKEEP_HOME), else saved, else the default under the
// user's profile folder. home and saved are empty when unset.
std::string libraryFor(std::string_view profile, std::string_view home, std::string_view saved);

// Tells the editions apart by the folders around the executable and, in studio, picks the
// library (home, else saved, else the default under the profile) and syncs its page files.
// home and saved are empty when unset; they are used unchanged.
std::expected<install, std::string> locate(std::string_view exeDir, std::string_view profile,
                                           std::string_view home, std::string_view saved);
