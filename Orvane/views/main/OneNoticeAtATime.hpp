#pragma once

class QMessageBox;

namespace Orvane {

// Opens `box`, a notice of the application's own (deleted once closed), now, or once the notices
// opened before it are closed: two notices of one event (an unpack's report and the folder that
// could not be shown) would otherwise open exactly over one another, the second hiding the first.
void openNotice(QMessageBox* box);

} // namespace Orvane
