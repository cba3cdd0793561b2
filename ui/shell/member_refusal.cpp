/*
 * Builds the boxes that tell the user which pack members were refused and why. Each name goes
 * through shown_name so hidden characters show, and each reason is turned into translated text.
 */
#include "ui/shell/member_refusal.h"

#include "codec/pack_member.h"
#include "core/error_codes.h"
#include "core/text_ids.h"
#include "core/ui_hooks.h"
#include "ui/shell/qt_text.h"

namespace {

// The reason's text; a name refused by a rule of the interface alone is bad data.
QString reason_text(int reason) {
    return qtr(reason ? reason : ERR_BAD_DATA);
}

}  // namespace

void show_member_refused(MessageBoxes& messages, QWidget* parent, const std::string& member) {
    // The reason comes from checking the member's name again with the pack codec, so it is that
    // check's fault code or zero.
    messages.show(parent, TEXT_MEMBER_REFUSED,
                  {shown_name(member), reason_text(pack_member_name_fault(member))}, MB_OK | MB_ICONERROR);
}

void show_members_left_out(MessageBoxes& messages, QWidget* parent,
                           const std::vector<PackFile::LeftOutMember>& left_out) {
    if (left_out.empty()) return;
    QStringList lines;
    for (const PackFile::LeftOutMember& m : left_out)
        lines << shown_name(m.name) + QStringLiteral(": ") + reason_text(m.reason);
    messages.show(parent, TEXT_MEMBERS_LEFT_OUT, {lines.join(QLatin1Char('\n'))}, MB_OK | MB_ICONWARNING);
}
