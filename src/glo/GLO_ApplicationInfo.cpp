/*
 * Builds the application info once, on first call, from compile-time stamps and the executable's
 * FileVersion string.
 */
#include "glo/GLO_ApplicationInfo.h"

#include "win/WIN_FileVerInfo.h"
#include "win/WIN_Module.h"

#ifndef GB_BUILD_ACCOUNT
// With no account given the build is "unknown", which IsReleaseBuild never counts as a release.
#define GB_BUILD_ACCOUNT "unknown"
#endif

namespace glo {

const ApplicationInfo_t& ApplicationInfo_t::instance() {
    static const ApplicationInfo_t info = [] {
        ApplicationInfo_t made;
        made.buildDate = __DATE__;
        made.buildTime = __TIME__;
        made.buildAccount = GB_BUILD_ACCOUNT;
        made.fileVersionText = win::FileVerInfo_t(win::ExecutablePath()).stringValue("FileVersion");
        return made;
    }();
    return info;
}

}  // namespace glo
