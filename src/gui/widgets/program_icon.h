#pragma once

#include <QIcon>
#include <QPixmap>

namespace vantrel {

// The program's icon: the unit's blue case with a white V and a lit LED,
// drawn at the usual icon sizes.
QIcon program_icon();
// One size of it.
QPixmap program_icon_pixmap(int size);

}  // namespace vantrel
