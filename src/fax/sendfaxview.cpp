// The first, bare form: an empty pane until the form's controls arrive.
#include "fax/sendfaxview.h"

namespace fax {

CSendFaxView::CSendFaxView(FormHost* host, FaxWindowLink* window, QWidget* parent)
    : QWidget(parent), host_(host), window_(window) {}

CSendFaxView::~CSendFaxView() = default;

void CSendFaxView::InitialUpdate() {}

void CSendFaxView::FocusFirstField() { setFocus(); }

void CSendFaxView::EnableSendFax(bool) {}

bool CSendFaxView::OnCommand(int) { return false; }

bool CSendFaxView::OnUpdateCommand(int, platform::CommandState&) { return false; }

}  // namespace fax
