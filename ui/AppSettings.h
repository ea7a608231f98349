#pragma once
// What the window remembers between sessions: its geometry, the graph kind,
// the folder of the last file dialog, the model settings, the recent
// parameter files and the size of SVG and PDF pictures.  Kept with QSettings in the user's configuration
// ("klystron/klystron.conf" in the native format's place, or where
// QSettings::setPath points); a value that is missing, damaged or outside its
// range is taken as not remembered, so the defaults stand.

#include <map>
#include <optional>
#include <utility>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "graphs/GraphKinds.h"
#include "model/ModelSettings.h"
#include "ui/PictureSizeDlg.h"

struct CRememberedState {
    QByteArray m_geometry;               // QWidget::saveGeometry; empty: none
    std::optional<GraphKind> m_graphKind;
    QString m_folder;                    // empty: none
    std::optional<CModelSettings> m_settings;
    QStringList m_recentFiles;           // newest first, at most RECENT_FILES
    std::optional<bool> m_bViewSI;       // a tube's axes in SI units
    std::optional<CPictureSizeChoice> m_pictureSize;  // of SVG and PDF exports
};

inline constexpr int RECENT_FILES = 8;

CRememberedState LoadRememberedState();
void SaveRememberedState(const CRememberedState& state);
// The optimiser's bounds by the names of its table's rows.
std::map<QString, std::pair<double, double>> LoadOptimiserBounds();
void SaveOptimiserBounds(const std::map<QString, std::pair<double, double>>& bounds);
// Removes everything remembered.
void ForgetRememberedState();
// The file first in the list, once, the list cut to RECENT_FILES.
void AddRecentFile(QStringList& list, const QString& path);
