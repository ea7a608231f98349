#pragma once
// The resize pass of a dialog: a map of control ids with flags, recorded
// against the control rectangles of the initial layout, places every control
// again for a new client size.  The geometry is pure (CDlgResizeLayout::Place);
// CDialogResize applies it to widgets.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include <QPointer>

#include "res/DialogTemplate.h"  // CDlgResizeEntry and its flags

class QWidget;

// A rectangle by its edges (pixels); right and bottom are one past the last pixel.
struct CEdgeRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const CEdgeRect&, const CEdgeRect&) = default;
};

// Why the client size changed, as the window reports it.
enum class SizeChange { Restored, Minimized, Maximized };

class CDlgResizeLayout {
public:
    // Records the client size and, for each entry of the map, the rectangle
    // that `initial` holds for its control.  Entries whose control has no
    // rectangle are dropped; a group marker without a partner is ignored.
    CDlgResizeLayout(std::span<const CDlgResizeEntry> map, int32_t cxClient, int32_t cyClient,
                     const std::map<int32_t, CEdgeRect>& initial);

    // The pass for a new client size (pixels): every entry, in map order, sets
    // the edges its flags name from its recorded rectangle and leaves the other
    // edges of the control's present rectangle in `rects` as they are, so that
    // two entries for one control combine.  A group is placed as one: the union
    // of its members' recorded rectangles widens by dx (and heightens by dy),
    // each member's edges scale within it to the nearest integer, and a member
    // that sizes moves the far edge of the one before so that their recorded gap
    // stays.  Minimising changes nothing and returns false.
    bool Place(SizeChange change, int32_t cxClient, int32_t cyClient,
               std::map<int32_t, CEdgeRect>& rects) const;

    int32_t RecordedWidth() const { return m_cxClient; }
    int32_t RecordedHeight() const { return m_cyClient; }

private:
    struct CItem {
        int32_t m_nId;
        uint32_t m_nFlags;
        CEdgeRect m_rect;  // recorded
        int32_t m_nGroup;  // index of the group, −1 for a single entry
    };
    struct CGroup {
        CEdgeRect m_box;  // the union of the members' recorded rectangles
    };

    void PlaceSingle(const CItem& item, int32_t dx, int32_t dy,
                     std::map<int32_t, CEdgeRect>& rects) const;
    void PlaceInGroup(const CItem& item, const CItem* previous, int32_t dx, int32_t dy,
                      std::map<int32_t, CEdgeRect>& rects) const;

    int32_t m_cxClient;
    int32_t m_cyClient;
    std::vector<CItem> m_items;
    std::vector<CGroup> m_groups;
};

// The resize pass over the child widgets of a client widget, found by id.
class CDialogResize {
public:
    // Records the client's size and the present geometry of the controls that
    // the map names.
    void Setup(QWidget* client, const std::map<int32_t, QWidget*>& controls,
               std::span<const CDlgResizeEntry> map);
    // Lays the controls out for the client's present size, with updates off
    // during the pass and one repaint of the client after it.
    void Update(SizeChange change);

private:
    QPointer<QWidget> m_client;
    std::map<int32_t, QPointer<QWidget>> m_controls;
    std::optional<CDlgResizeLayout> m_layout;  // empty until Setup
};
