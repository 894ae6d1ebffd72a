#include "windows/source/solo/viewcursors.h"

#include "platform/folders.h"

#include <QPixmap>
#include <QString>

#include <algorithm>

const std::vector<ViewCursorSpec>& viewCursorTable()
{
    // Crosshairs and I-beams point at their centre, arrows at their tip, the
    // magnifiers at the lens's centre, the pencil and pipette at their point.
    static const std::vector<ViewCursorSpec> table = {
        {1003, 15, 15}, // hand
        {1004, 15, 15}, // hand while the page is dragged
        {1009, 15, 15}, // over an editable box
        {1005, 1, 1},
        {1067, 1, 1},
        {1681, 1, 1},
        {1679, 12, 12}, // zoom in
        {1677, 12, 12}, // zoom out
        {1008, 12, 12}, // zoom at its limit
        {1006, 15, 15}, // box, link and shape creation
        {1007, 8, 8}, // crop
        {1060, 2, 29}, // annotation drawing
        {505, 15, 15}, // moving a box
        {506, 1, 1}, // adding an article bead
        {507, 1, 1}, // connect text
        {1014, 15, 15}, // text tool
        {1623, 15, 15}, // form text tool
        {1052, 1, 1}, // object tool
        {1052, 1, 1}, // rotate tool away from its handles
        {1054, 15, 15}, // ellipse tool
        {1057, 15, 15}, // line tool
        {1058, 15, 15}, // redaction-mark tool
        {1063, 2, 29}, // colour pipette
        {1617, 15, 15}, // rotate tool over handles 1 to 8
        {1618, 15, 15},
        {1620, 15, 15},
        {1621, 15, 15},
        {1614, 15, 15},
        {1615, 15, 15},
        {1619, 15, 15},
        {1616, 15, 15},
    };
    return table;
}

QImage viewCursorImage(int id, const std::string& folder)
{
    std::string base = folder.empty() ? platformProgramDataFolder() + "/cursors" : folder;
    return QImage(QString::fromStdString(base + "/" + std::to_string(id) + ".png"));
}

QCursor loadViewCursor(int id)
{
    const auto& table = viewCursorTable();
    auto spec
        = std::find_if(table.begin(), table.end(), [id](const ViewCursorSpec& s) { return s.id == id; });
    QImage image = spec == table.end() ? QImage() : viewCursorImage(id);
    if (image.isNull())
        return QCursor(Qt::ArrowCursor);
    return QCursor(QPixmap::fromImage(image), spec->hotX, spec->hotY);
}

ViewCursors::ViewCursors()
    : m_arrow(Qt::ArrowCursor)
{
    for (const ViewCursorSpec& spec : viewCursorTable())
        m_cursors.emplace_back(spec.id, loadViewCursor(spec.id));
}

const QCursor& ViewCursors::cursor(int id) const
{
    for (const auto& [key, cursor] : m_cursors)
        if (key == id)
            return cursor;
    return m_arrow;
}
