// A recording stand-in for the caption engine: every command goes to the
// journal; results come from "ret.<command>".
#include <cstring>
#include <string>

#include "FakeJournal.h"
#include "cci32.h"

// The journal entry is named by the command's number in decimal. Its arguments begin with the
// value, and for the open and set-rectangle commands the fields behind the pointer follow.
ORVEX_EXPORT std::int32_t CCISendCommand(std::int32_t command, std::int32_t value, void* pointer) {
    std::string args = std::to_string(value);
    if (command == cci::kOpen && pointer) {
        const auto* p = static_cast<const cci::TCCI_OPEN_PARAM*>(pointer);
        args += "," + std::to_string(p->ParentWindow) + "," + std::string(p->FileName) + "," + std::to_string(p->Channel);
    }
    if (command == cci::kGetDisplayInfo && pointer) {
        // The answer is filled in whatever result code the journal then gives, so a failing
        // command still leaves "row" and position 12 behind.
        auto* info = static_cast<cci::TCCI_DISPLAYINFO_PARAM*>(pointer);
        info->LinePosition = 12;
        std::strcpy(info->Text, "row");
    }
    if (command == cci::kGetBrowserRect && pointer) {
        *static_cast<cci::BrowserRect*>(pointer) = {1, 2, 300, 400};
    }
    if (command == cci::kSetBrowserRect && pointer) {
        const auto* r = static_cast<const cci::BrowserRect*>(pointer);
        args += "," + std::to_string(r->Left) + "," + std::to_string(r->Top) + "," + std::to_string(r->Right) + "," +
                std::to_string(r->Bottom);
    }
    // The number is also the key for the result, so a test sets "ret." followed by it.
    return static_cast<std::int32_t>(fake::call(std::to_string(command), args));
}
