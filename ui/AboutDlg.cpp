#include "ui/AboutDlg.h"

#include <algorithm>

#include "res/Resources.h"

namespace {

// A link's label is the control's text; a font wider than the template's
// would cut it, so the control widens to the text within the dialog.
void FitToText(CHyperLink* link) {
    const int needed = link->fontMetrics().horizontalAdvance(link->text()) + 1;
    const int room = link->parentWidget()->width() - link->x();
    link->resize(std::min(std::max(link->width(), needed), room), link->height());
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* owner)
    : CTemplateDialog(g_tplAboutBox, owner, kBuildLater),
      m_linkSite(new CHyperLink),
      m_linkAuthor(new CHyperLink) {
    Build({{IDC_SITE_LINK, m_linkSite}, {IDC_AUTHOR_LINK, m_linkAuthor}});
    m_linkSite->SetTarget(QString::fromUtf8(g_szSiteTarget));
    m_linkAuthor->SetTarget(QString::fromUtf8(g_szAuthorTarget));
    FitToText(m_linkSite);
    FitToText(m_linkAuthor);
    if (QWidget* ok = GetDlgItem(IDOK)) {
        ok->setFocus();
    }
}
