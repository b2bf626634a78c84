// The listing the file lists use: through the Wine prefix's drive map when the profile lies in
// a prefix, else the plain host listing.
#pragma once

#include <string_view>

#include "settings/dirlist.h"
#include "settings/wine_prefix.h"

namespace emb {

// Lists `listPath` as ListDirectory does (`watch` too). With a prefix in `map`, its folder
// (anything before the pattern: "C:\TABULON\FORMS\", "c:", "..\", or nothing) is a DOS path
// resolved through the map and then made current, the drives are listed as [-x-] when asked for, a
// drive's root has no [..], folders that no DOS path can name are left out, and the path text
// is the DOS form while the folder was reached through a drive.
bool ListThroughDrives(DriveMap& map, std::string_view listPath, unsigned flags, DirListing& out,
                       ListingWatch* watch = nullptr);

}  // namespace emb
