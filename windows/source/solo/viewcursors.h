// The page view's tool cursors: one image per resource id in the data
// folder's cursors/ (scripts/make-cursors draws them), each with its hot
// spot from a table here. The view loads all 31 when it is made; which mode
// shows which is the input's business.
#pragma once
#include <QCursor>
#include <QImage>

#include <string>
#include <vector>

struct ViewCursorSpec {
    int id;
    int hotX, hotY; // in the image's pixels
};

// The cursors in the order the view loads them (1052 twice: the object and
// rotate tools share it).
const std::vector<ViewCursorSpec>& viewCursorTable();
// The image of a resource id from a folder (the data folder's cursors/ when
// empty); null when it is missing or unreadable.
QImage viewCursorImage(int id, const std::string& folder = {});
// The cursor of a resource id with its hot spot; the arrow when its image is
// missing or the id is not in the table.
QCursor loadViewCursor(int id);

// The loaded set, looked up by resource id.
class ViewCursors
{
public:
    ViewCursors();
    // The arrow for an id outside the table.
    const QCursor& cursor(int id) const;
    int count() const { return static_cast<int>(m_cursors.size()); }

private:
    std::vector<std::pair<int, QCursor>> m_cursors;
    QCursor m_arrow;
};
