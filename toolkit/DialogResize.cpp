#include "toolkit/DialogResize.h"

#include <algorithm>

#include <QWidget>

#include "toolkit/DialogUnits.h"

namespace {

CEdgeRect Union(const CEdgeRect& a, const CEdgeRect& b) {
    return CEdgeRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                     std::max(a.bottom, b.bottom)};
}

// An edge at `offset` from the start of a span of `length` that grows by
// `delta`, scaled to the nearest integer.  A span of no length does not scale.
int32_t Scale(int32_t offset, int32_t length, int32_t delta) {
    if (length == 0) {
        return offset;
    }
    return MulDiv(offset, length + delta, length);
}

CEdgeRect ToEdges(const QRect& r) {
    return CEdgeRect{r.left(), r.top(), r.x() + r.width(), r.y() + r.height()};
}

QRect FromEdges(const CEdgeRect& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

}  // namespace

CDlgResizeLayout::CDlgResizeLayout(std::span<const CDlgResizeEntry> map, int32_t cxClient,
                                   int32_t cyClient, const std::map<int32_t, CEdgeRect>& initial)
    : m_cxClient(cxClient), m_cyClient(cyClient) {
    int32_t group = -1;
    for (const CDlgResizeEntry& entry : map) {
        if (entry.m_nId == DLSZ_BEGIN_GROUP) {
            group = static_cast<int32_t>(m_groups.size());
            m_groups.push_back(CGroup{});
            continue;
        }
        if (entry.m_nId == DLSZ_END_GROUP) {
            group = -1;
            continue;
        }
        const auto found = initial.find(entry.m_nId);
        if (found == initial.end()) {
            continue;
        }
        if (group >= 0) {
            const bool first = m_items.empty() || m_items.back().m_nGroup != group;
            CEdgeRect& box = m_groups[group].m_box;
            box = first ? found->second : Union(box, found->second);
        }
        m_items.push_back(CItem{entry.m_nId, entry.m_nFlags, found->second, group});
    }
}

bool CDlgResizeLayout::Place(SizeChange change, int32_t cxClient, int32_t cyClient,
                             std::map<int32_t, CEdgeRect>& rects) const {
    if (change == SizeChange::Minimized) {
        return false;
    }
    const int32_t dx = cxClient - m_cxClient;
    const int32_t dy = cyClient - m_cyClient;
    for (size_t i = 0; i < m_items.size(); ++i) {
        const CItem& item = m_items[i];
        if (item.m_nGroup < 0) {
            PlaceSingle(item, dx, dy, rects);
        } else {
            const bool first = i == 0 || m_items[i - 1].m_nGroup != item.m_nGroup;
            PlaceInGroup(item, first ? nullptr : &m_items[i - 1], dx, dy, rects);
        }
    }
    return true;
}

void CDlgResizeLayout::PlaceSingle(const CItem& item, int32_t dx, int32_t dy,
                                   std::map<int32_t, CEdgeRect>& rects) const {
    CEdgeRect& r = rects[item.m_nId];
    const CEdgeRect& rec = item.m_rect;
    if (item.m_nFlags & (DLSZ_SIZE_X | DLSZ_MOVE_X)) {
        r.right = rec.right + dx;
        if (item.m_nFlags & DLSZ_MOVE_X) {
            r.left = r.right - (rec.right - rec.left);
        }
    }
    if (item.m_nFlags & (DLSZ_SIZE_Y | DLSZ_MOVE_Y)) {
        r.bottom = rec.bottom + dy;
        if (item.m_nFlags & DLSZ_MOVE_Y) {
            r.top = r.bottom - (rec.bottom - rec.top);
        }
    }
}

void CDlgResizeLayout::PlaceInGroup(const CItem& item, const CItem* previous, int32_t dx,
                                    int32_t dy, std::map<int32_t, CEdgeRect>& rects) const {
    CEdgeRect& r = rects[item.m_nId];
    const CEdgeRect& rec = item.m_rect;
    const CEdgeRect& box = m_groups[item.m_nGroup].m_box;
    const int32_t width = box.right - box.left;
    const int32_t height = box.bottom - box.top;
    if (item.m_nFlags & (DLSZ_SIZE_X | DLSZ_MOVE_X)) {
        r.left = box.left + Scale(rec.left - box.left, width, dx);
        if (item.m_nFlags & DLSZ_SIZE_X) {
            r.right = box.left + Scale(rec.right - box.left, width, dx);
            if (previous != nullptr) {
                // The member before keeps its recorded gap to this one.
                rects[previous->m_nId].right = r.left - (rec.left - previous->m_rect.right);
            }
        } else {
            r.right = r.left + (rec.right - rec.left);
        }
    }
    if (item.m_nFlags & (DLSZ_SIZE_Y | DLSZ_MOVE_Y)) {
        r.top = box.top + Scale(rec.top - box.top, height, dy);
        if (item.m_nFlags & DLSZ_SIZE_Y) {
            r.bottom = box.top + Scale(rec.bottom - box.top, height, dy);
            if (previous != nullptr) {
                rects[previous->m_nId].bottom = r.top - (rec.top - previous->m_rect.bottom);
            }
        } else {
            r.bottom = r.top + (rec.bottom - rec.top);
        }
    }
}

void CDialogResize::Setup(QWidget* client, const std::map<int32_t, QWidget*>& controls,
                          std::span<const CDlgResizeEntry> map) {
    m_client = client;
    m_controls.clear();
    std::map<int32_t, CEdgeRect> initial;
    for (const CDlgResizeEntry& entry : map) {
        const auto found = controls.find(entry.m_nId);
        if (found != controls.end() && found->second != nullptr) {
            m_controls[entry.m_nId] = found->second;
            initial[entry.m_nId] = ToEdges(found->second->geometry());
        }
    }
    m_layout.emplace(map, client->width(), client->height(), initial);
}

void CDialogResize::Update(SizeChange change) {
    if (!m_client || !m_layout) {
        return;
    }
    std::map<int32_t, CEdgeRect> rects;
    for (const auto& [id, widget] : m_controls) {
        if (widget) {
            rects[id] = ToEdges(widget->geometry());
        }
    }
    if (!m_layout->Place(change, m_client->width(), m_client->height(), rects)) {
        return;
    }
    m_client->setUpdatesEnabled(false);
    for (const auto& [id, widget] : m_controls) {
        const auto found = rects.find(id);
        if (widget && found != rects.end()) {
            widget->setGeometry(FromEdges(found->second));
        }
    }
    m_client->setUpdatesEnabled(true);
    m_client->update();
}
