#pragma once
// The about box (template IDD_ABOUTDLG): the program's title and version, the
// icon, and two links to the maker: the author's name opens a new e-mail, the
// department's name its web page.

#include "toolkit/DialogBuilder.h"
#include "toolkit/HyperLink.h"

class CAboutDlg : public CTemplateDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* owner);

private:
    CAboutDlg(QWidget* owner, CHyperLink* site, CHyperLink* author);

    CHyperLink* m_linkSite;    // IDC_SITE_LINK, the department's web page
    CHyperLink* m_linkAuthor;  // IDC_AUTHOR_LINK, a mailto: link to the department
};
