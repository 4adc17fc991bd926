/*
 * Maps an exit code to the text the media program shows for it. Several codes share one text, such
 * as all the damaged-partition codes, and any code not listed gives "Unknown error".
 */
#include "ErrorCodes.h"

namespace sysgraft {

const char* exitCodeText(int code)
{
    switch (code) {
    case 0: return "Success";
    case 1: return "Path not present";
    case 700: return "Unable to locate partition";
    // ERR_DAMAGED (701) and ERR_BROKEN_CHAIN (703) show the same text.
    case 701: case 703: case 704: case 705: case 706: case 707: case 708: case 709:
    case 720: case 721: case 722: case 723: case 724: case 731: case 732:
    case 739: case 740: case 741:
        return "Diagnostic partition damaged";
    case 702: return "Unable to open the hard drive";
    case 710: case 711: case 712: case 713: return "File error";
    case 714: case 715: return "Disk error locating directory";
    case 716: return "Directory already exists";
    case 717: return "File already exists";
    case 718: return "Path not found";
    case 719: return "Unable to rename file";
    case 726: return "File not found";
    case 729: return "Unable to delete file";
    case 730: return "No more space on the diagnostic partition";
    case 734: return "Disk error reading file";
    case 735: return "Root directory full";
    case 736: return "Unable to remove directory name entry";
    case 737: return "Directory not empty";
    case 745: return "Unable to create local temp file";
    case 746: return "Unable to locate local file";
    case 747: return "Error writing local file";
    default: return "Unknown error";
    }
}

}  // namespace sysgraft
