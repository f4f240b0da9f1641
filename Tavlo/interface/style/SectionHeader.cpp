/*
 * A label styled wholly in its constructor, with a tracked monospaced font, a muted colour and
 * more space above than below.
 */
#include "interface/style/SectionHeader.h"

#include "interface/style/Theme.h"

namespace tavlo {

SectionHeader::SectionHeader(const QString &title, QWidget *parent) : QLabel(title, parent)
{
    setFont(Theme::tracked(Theme::monoFont(10, QFont::DemiBold), 0.8));
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, Theme::secondaryLabel());
    setPalette(colours);
    setContentsMargins(0, 14, 0, 2);
}

} // namespace tavlo
