// The default file name of an image file (ISO, hard drive or diskette image) from the package's
// ImageName value. Free of Windows so that it can be tested natively.
#pragma once

#include <cstddef>

// Image file names: 260 characters with the terminator.
constexpr std::size_t kImageFileNameSize = 260;
// The longest current folder the default name is built on.
constexpr std::size_t kCurrentFolderLimit = 250;

// The default image file name into out (kImageFileNameSize characters):
//  - value without a file name (empty, or only a folder or extension): the current folder,
//    a backslash unless it ends with one, and fallbackName;
//  - a relative value (no drive, folder not rooted): the current folder, a backslash unless
//    either side already has one, and the value;
//  - otherwise (a drive or a rooted folder) the value as it stands.
// currentFolder is null when it could not be read; the name is then taken without it.
void DefaultImageFileName(const char* value, const char* currentFolder, const char* fallbackName,
                          char* out);

// The name and extension of a path (what follows its last '\', '/' or drive colon).
const char* FileNamePart(const char* path);
