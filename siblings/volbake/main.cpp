// volbake: builds the image of one medium of a firmware update package.
//
//   volbake CONFIG SECTION [-vLABEL] [-NNAME] [-tSECTORS] -iIMAGE
//
// The image is written to a temporary file next to IMAGE and moved over it
// only when it is complete, so exit code 0 always means a whole image.

#include "../fat/BlockDevice.h"
#include "Config.h"
#include "ExitCode.h"
#include "FatImage.h"
#include "IsoImage.h"
#include "Medium.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace volbake;

namespace {

// Printed to stdout for help, and to stderr after a command-line error.
const char USAGE[] =
    "usage: volbake CONFIG SECTION [-vLABEL] [-NNAME] [-tSECTORS] -iIMAGE\n"
    "  CONFIG    package configuration file; paths in it are relative to its folder\n"
    "  SECTION   medium section: CD, HDD, FLASH, DISKETTE or Disk1, Disk2, ...\n"
    "  -v LABEL  volume label (11 characters)\n"
    "  -N NAME   CD volume name (32 characters)\n"
    "  -t COUNT  total 512-byte sectors of a FLASH image\n"
    "  -i IMAGE  image file to write\n";

// Going through u8string makes the bytes count as UTF-8 whatever the locale, matching the UTF-8
// arguments that wmain builds.
fs::path utf8Path(const std::string& text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

int commandLineError(const std::string& text)
{
    std::fprintf(stderr, "volbake: %s\n%s", text.c_str(), USAGE);
    return ERR_COMMAND_LINE;
}

// Options take their value attached (-vA01, as the media program passes
// them) or as the next argument (-v A01).
int parseCommandLine(int argc, char** argv, Request& request)
{
    std::vector<std::string> positional;
    bool haveImage = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Help is checked as each argument comes, so an unknown option before it still ends in an
        // error.
        if (arg == "-h" || arg == "--help" || arg == "-?" || arg == "/?") {
            std::fputs(USAGE, stdout);
            return HELP_DISPLAYED;
        }
        // A lone "-" and anything not starting with '-' is positional.
        if (arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        char option = arg[1];
        std::string value = arg.substr(2);
        // An empty attached value (-v"" arrives as -v) is not followed by its
        // value: the next argument is taken only when it is no option itself.
        if (value.empty() && i + 1 < argc && argv[i + 1][0] != '-')
            value = argv[++i];
        // A repeated option overwrites the earlier value.
        switch (option) {
        case 'v':
            // Longer values are cut to 11 or 32 bytes rather than rejected.
            request.label = value.substr(0, 11);
            break;
        case 'N':
            request.volumeName = value.substr(0, 32);
            break;
        case 't': {
            uint64_t n = 0;
            // Zero and counts above 32 bits fail; a hex count such as -t0x10000 passes through
            // parseNumber.
            if (!parseNumber(value, n) || n == 0 || n > UINT32_MAX)
                return commandLineError("-t needs a sector count, not " + value);
            request.totalSectors = uint32_t(n);
            break;
        }
        case 'i':
            request.image = utf8Path(value);
            // -i with no value leaves haveImage false, so the missing-image error below covers it.
            haveImage = !value.empty();
            break;
        default:
            return commandLineError("unknown option " + arg);
        }
    }
    // With no arguments the loop did nothing, and usage goes to stdout as for -h.
    if (argc == 1) {
        std::fputs(USAGE, stdout);
        return HELP_DISPLAYED;
    }
    // Exactly two positionals: the configuration first, then the section.
    if (positional.size() != 2)
        return commandLineError("a configuration file and a section are needed");
    if (!haveImage)
        return commandLineError("no image file (-i)");
    request.config = utf8Path(positional[0]);
    request.section = positional[1];
    return OK;
}

int build(const Request& request)
{
    Section section;
    // An unreadable file counts as a command-line error, and a missing section as an unknown
    // medium.
    switch (readSection(request.config, request.section, section)) {
    case ConfigStatus::CannotOpen:
        std::fprintf(stderr, "volbake: cannot open the configuration file %s\n", utf8(request.config).c_str());
        return ERR_COMMAND_LINE;
    case ConfigStatus::NoSection:
        std::fprintf(stderr, "volbake: no section [%s] in %s\n", request.section.c_str(),
                     utf8(request.config).c_str());
        return ERR_INVALID_DISK_TYPE;
    case ConfigStatus::Ok:
        break;
    }
    auto kind = mediumKind(section);
    if (!kind) {
        std::fprintf(stderr, "volbake: the section [%s] is no known medium\n", section.name.c_str());
        return ERR_INVALID_DISK_TYPE;
    }
    std::error_code ec;
    // The package folder is the configuration's folder made absolute; every configured path is
    // resolved against it.
    fs::path package = fs::absolute(request.config, ec).parent_path();
    if (ec)
        return ERR_COMMAND_LINE;

    // Both media are declared, but only the one matching kind is loaded and built.
    FatMedium fatMedium;
    IsoMedium isoMedium;
    if (*kind == MediumKind::Cd) {
        if (int rc = loadIsoMedium(section, package, request, isoMedium))
            return rc;
    } else if (int rc = loadFatMedium(section, package, *kind, request, fatMedium)) {
        return rc;
    }

    // The temporary sits beside IMAGE under the same name plus .vbk~, so the final rename stays
    // within one folder.
    fs::path temporary = request.image;
    temporary += ".vbk~";
    fat::FileDevice device;
    if (!device.create(temporary)) {
        std::fprintf(stderr, "volbake: cannot create %s\n", utf8(temporary).c_str());
        return ERR_CREATE_IMAGE;
    }
    int rc = *kind == MediumKind::Cd ? buildIsoImage(isoMedium, device) : buildFatImage(fatMedium, device);
    // The device is closed either way; a close failure becomes the result only when building
    // succeeded, so an earlier error code is kept.
    if (!device.close() && rc == OK) {
        std::fprintf(stderr, "volbake: cannot close %s\n", utf8(temporary).c_str());
        rc = ERR_CLOSE_IMAGE;
    }
    if (rc == OK) {
        // std::filesystem::rename replaces an existing file at the target, so an older image is
        // swapped out only at this point.
        fs::rename(temporary, request.image, ec);
        if (ec) {
            std::fprintf(stderr, "volbake: cannot move the image to %s: %s\n", utf8(request.image).c_str(),
                         ec.message().c_str());
            rc = ERR_CLOSE_IMAGE;
        }
    }
    // Any failure, including a failed rename, deletes the partial image; an error from remove is
    // swallowed through ec.
    if (rc != OK)
        fs::remove(temporary, ec);
    return rc;
}

}  // namespace

int run(int argc, char** argv)
{
    try {
        Request request;
        if (int rc = parseCommandLine(argc, argv, request))
            return rc;
        return build(request);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "volbake: out of memory\n");
        return ERR_MEMORY;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "volbake: %s\n", e.what());
        return ERR_FIND_FILE;
    }
}

#ifdef _WIN32
#include <windows.h>

// Arguments arrive as UTF-16; the rest of the tool works in UTF-8.
int wmain(int argc, wchar_t** wargv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        // With a length of -1 the first call returns the size needed, including the terminating
        // NUL.
        int n = WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, nullptr, 0, nullptr, nullptr);
        // On a failed conversion n is 0 and the argument becomes empty rather than an error.
        std::string arg(n > 0 ? size_t(n) : 1, '\0');
        if (n > 0)
            WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, arg.data(), n, nullptr, nullptr);
        // Drops the terminator counted in n.
        arg.resize(std::strlen(arg.c_str()));
        args.push_back(std::move(arg));
    }
    // argv points into args, which stays alive until run returns; the trailing nullptr matches a C
    // argv.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    return run(argc, argv.data());
}
#else
int main(int argc, char** argv)
{
    return run(argc, argv);
}
#endif
