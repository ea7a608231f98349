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

CAboutDlg::CAboutDlg(QWidget* owner) : CAboutDlg(owner, new CHyperLink, new CHyperLink) {}

// The links are made first and take the places of their template controls;
// the dialog becomes their parent.
CAboutDlg::CAboutDlg(QWidget* owner, CHyperLink* site, CHyperLink* author)
    : CTemplateDialog(g_tplAboutDlg, owner, {{IDC_SITE_LINK, site}, {IDC_AUTHOR_LINK, author}}),
      m_linkSite(site),
      m_linkAuthor(author) {
    m_linkSite->SetTarget(QString::fromUtf8(g_szSiteTarget));
    m_linkAuthor->SetTarget(QString::fromUtf8(g_szAuthorTarget));
    FitToText(m_linkSite);
    FitToText(m_linkAuthor);
    if (QWidget* ok = GetDlgItem(IDOK)) {
        ok->setFocus();
    }
}
