#include "ui/AppSettings.h"

#include <cmath>

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>

namespace {

QSettings Store() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("klystron"),
                     QStringLiteral("klystron"));
}

// A model setting's remembered value, if it is one the setting takes.
std::optional<double> CheckedValue(const CModelSettingField& field, const QVariant& stored) {
    bool bOk = false;
    const double value = stored.toDouble(&bOk);
    if (!bOk || !std::isfinite(value))
        return std::nullopt;
    if (field.m_kind == SettingKind::Real)
        return value >= field.m_dMin && value <= field.m_dMax ? std::optional(value) : std::nullopt;
    for (const CSettingValue& v : field.m_values) {
        if (v.m_nValue == value)
            return value;
    }
    return std::nullopt;
}

}  // namespace

CRememberedState LoadRememberedState() {
    QSettings store = Store();
    CRememberedState state;
    state.m_geometry = store.value(QStringLiteral("window/geometry")).toByteArray();
    const QString kind = store.value(QStringLiteral("window/graph")).toString();
    for (const CGraphKindDef& def : GraphKinds()) {
        if (kind == QString::fromUtf8(def.m_szName))
            state.m_graphKind = def.m_kind;
    }
    const QVariant si = store.value(QStringLiteral("window/si"));
    if (si.isValid() && (si.toString() == QStringLiteral("true") || si.toString() == QStringLiteral("false")))
        state.m_bViewSI = si.toString() == QStringLiteral("true");
    const QString folder = store.value(QStringLiteral("files/folder")).toString();
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        state.m_folder = folder;
    store.beginGroup(QStringLiteral("model"));
    if (!store.childKeys().isEmpty()) {
        CModelSettings settings;
        bool bAll = true;
        for (const CModelSettingField& field : ModelSettingFields()) {
            const QString key = QString::fromUtf8(field.m_szPython);
            if (!store.contains(key))
                continue;  // a setting newer than the file keeps its default
            const std::optional<double> value = CheckedValue(field, store.value(key));
            if (!value)
                bAll = false;
            else
                field.m_pfnSet(settings, *value);
        }
        if (bAll)
            state.m_settings = settings;
    }
    store.endGroup();
    for (const QString& path : store.value(QStringLiteral("files/recent")).toStringList()) {
        if (!path.isEmpty() && state.m_recentFiles.size() < RECENT_FILES &&
            !state.m_recentFiles.contains(path))
            state.m_recentFiles.push_back(path);
    }
    // The size of vector pictures: "window", or a width and height within
    // the pictures' limits.
    const QString sizeMode = store.value(QStringLiteral("export/size")).toString();
    bool bWidth = false, bHeight = false;
    const int width = store.value(QStringLiteral("export/width")).toInt(&bWidth);
    const int height = store.value(QStringLiteral("export/height")).toInt(&bHeight);
    const bool bSides = bWidth && bHeight && width >= 1 && width <= MAX_PICTURE_SIDE &&
                        height >= 1 && height <= MAX_PICTURE_SIDE;
    if (sizeMode == QStringLiteral("window"))
        state.m_pictureSize = CPictureSizeChoice{true, bSides ? width : 0, bSides ? height : 0};
    else if (sizeMode == QStringLiteral("other") && bSides)
        state.m_pictureSize = CPictureSizeChoice{false, width, height};
    return state;
}

void SaveRememberedState(const CRememberedState& state) {
    QSettings store = Store();
    store.setValue(QStringLiteral("window/geometry"), state.m_geometry);
    if (state.m_graphKind) {
        for (const CGraphKindDef& def : GraphKinds()) {
            if (def.m_kind == *state.m_graphKind)
                store.setValue(QStringLiteral("window/graph"), QString::fromUtf8(def.m_szName));
        }
    }
    if (state.m_bViewSI)
        store.setValue(QStringLiteral("window/si"), *state.m_bViewSI);
    if (!state.m_folder.isEmpty())
        store.setValue(QStringLiteral("files/folder"), state.m_folder);
    if (state.m_settings) {
        for (const CModelSettingField& field : ModelSettingFields())
            store.setValue(QStringLiteral("model/") + QString::fromUtf8(field.m_szPython),
                           field.m_pfnGet(*state.m_settings));
    }
    store.setValue(QStringLiteral("files/recent"), state.m_recentFiles);
    if (state.m_pictureSize) {
        const CPictureSizeChoice& size = *state.m_pictureSize;
        store.setValue(QStringLiteral("export/size"),
                       size.m_bWindowSize ? QStringLiteral("window") : QStringLiteral("other"));
        if (size.m_nWidth > 0 && size.m_nHeight > 0) {
            store.setValue(QStringLiteral("export/width"), size.m_nWidth);
            store.setValue(QStringLiteral("export/height"), size.m_nHeight);
        }
    }
    store.sync();
}

std::map<QString, std::pair<double, double>> LoadOptimiserBounds() {
    QSettings store = Store();
    std::map<QString, std::pair<double, double>> bounds;
    const int n = store.beginReadArray(QStringLiteral("optimiser"));
    for (int i = 0; i < n; ++i) {
        store.setArrayIndex(i);
        bool bLow = false, bHigh = false;
        const double low = store.value(QStringLiteral("low")).toDouble(&bLow);
        const double high = store.value(QStringLiteral("high")).toDouble(&bHigh);
        const QString name = store.value(QStringLiteral("name")).toString();
        if (bLow && bHigh && std::isfinite(low) && std::isfinite(high) && !name.isEmpty())
            bounds[name] = {low, high};
    }
    store.endArray();
    return bounds;
}

void SaveOptimiserBounds(const std::map<QString, std::pair<double, double>>& bounds) {
    QSettings store = Store();
    store.remove(QStringLiteral("optimiser"));
    store.beginWriteArray(QStringLiteral("optimiser"), int(bounds.size()));
    int i = 0;
    for (const auto& [name, bound] : bounds) {
        store.setArrayIndex(i++);
        store.setValue(QStringLiteral("name"), name);
        store.setValue(QStringLiteral("low"), bound.first);
        store.setValue(QStringLiteral("high"), bound.second);
    }
    store.endArray();
    store.sync();
}

void ForgetRememberedState() {
    QSettings store = Store();
    store.clear();
    store.sync();
}

void AddRecentFile(QStringList& list, const QString& path) {
    list.removeAll(path);
    list.prepend(path);
    while (list.size() > RECENT_FILES)
        list.removeLast();
}
