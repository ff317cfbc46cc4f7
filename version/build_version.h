// The version the project's programs report with --version: the project's
// version and the commit of the checkout they were built from.
#pragma once

#include <string>

// The project's version, "MAJOR.MINOR.PATCH".
const char* OvlProjectVersion();

// The commit the programs were built from (twelve hex digits, "-dirty"
// appended when tracked files differed from it), or "" when the sources were
// not a git checkout.
const char* OvlBuildCommit();

// The --version text of |program|, one line ending in a line feed:
// "minihost 0.1.0 (commit 0123456789ab)", or "minihost 0.1.0" without a
// commit.
std::string OvlVersionLine(const char* program);
