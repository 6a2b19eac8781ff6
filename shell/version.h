#pragma once
// The program's version for --version: "grall 1.0.0", and in a build from git the commit,
// "grall 1.0.0 (commit 0123456789ab)". Its source is written by the build.
const char* versionText();
