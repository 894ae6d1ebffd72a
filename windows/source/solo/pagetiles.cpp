/*
 * Keeps drawn page images as tiles, works out what still needs drawing, draws it on the worker,
 * and governs when the GUI thread may use the document libraries. TileStore::plan turns wanted
 * page areas into jobs, RipJobRenderer renders each into a pixel buffer, store files the result,
 * and paintPage shows it over tiles of other scales until evict drops those. An application event
 * filter takes the gate through GuiGate before events that may reach the libraries, and the gate
 * goes back when the event loop is about to block. Until a PageDrawThread is attached, taking it
 * does nothing.
 */
#include "windows/source/solo/pagetiles.h"

#include "global/core/diag.h"
#include "global/core/global.h"
#include "global/files/olkprogress.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ippage.h"
#include "rip/rip.h"
#include "rip/ripprivate.h"

#include <QAbstractEventDispatcher>
#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

// ---- page boxes ----

void DocPageSource::load(IPDoc* doc)
{
    clear();
    int count = doc ? ipDocGetPageCount(doc) : 0;
    // One slot per page keeps index and page number equal. A page that fails to load keeps an
    // empty box and a 0 in m_loaded, for which rotatedPageBox answers false and leaves the
    // caller's box alone.
    m_boxes.assign(size_t(std::max(0, count)), OLKRect{0, 0, 0, 0});
    m_loaded.assign(m_boxes.size(), 0);
    for (int i = 0; i < count; i++) {
        IPPage* page = ipDocLoadPage(doc, i);
        if (!page)
            continue;
        ripPageArea(page, &m_boxes[size_t(i)]);
        m_loaded[size_t(i)] = 1;
        ipPageRelease(page);
    }
    // Drops the error a failed page load may have left, so it is not taken for that of a later
    // call.
    olkClearError();
}

bool DocPageSource::rotatedPageBox(int page, OLKRect* box)
{
    if (page < 0 || page >= int(m_boxes.size()) || !m_loaded[size_t(page)])
        return false;
    *box = m_boxes[size_t(page)];
    return true;
}

// ---- tiles ----

namespace {

// The tile at column, row of a page of width x height device pixels.
QRect tileRect(int column, int row, int width, int height)
{
    const int t = TileStore::kTile;
    // Edge tiles are cut at the page's end: with a tile side of 256, column 2 of a page 600 wide
    // is 600 - 512 = 88 wide.
    return QRect(column * t, row * t, std::min(t, width - column * t), std::min(t, height - row * t));
}

// The columns and rows of the tiles under a rectangle.
struct TileSpan {
    int column0, column1, row0, row1;
};
TileSpan tilesUnder(const QRect& r)
{
    // QRect's right and bottom are inclusive: with a side of 256, x 256 and width 256 give right
    // 511, so column 1 alone. Coordinates must not be negative, since integer division rounds
    // towards zero and would put -1 in tile 0.
    const int t = TileStore::kTile;
    return TileSpan{r.left() / t, r.right() / t, r.top() / t, r.bottom() / t};
}

} // namespace

TileStore::Tile* TileStore::findTile(int page, int column, int row, double scale)
{
    // One place can hold tiles of several scales. The doubles are compared exactly, so a scale
    // must pass unchanged from plan through the job to store for its tile to be found again.
    auto range = m_tiles.equal_range(Key{page, column, row});
    for (auto it = range.first; it != range.second; ++it)
        if (it->second.scale == scale)
            return &it->second;
    return nullptr;
}

namespace {

// A tile image over a result's own pixels: the result of a job that covers its
// tile becomes the tile without a copy, and the GUI thread touches no fresh
// memory for it.
QImage adoptPixels(std::vector<uint8_t>&& pixels, const QSize& size)
{
    // The image does not own the buffer. It calls the cleanup function when its last copy goes,
    // and that deletes the vector, which must keep its size until then.
    auto* held = new std::vector<uint8_t>(std::move(pixels));
    return QImage(held->data(), size.width(), size.height(), size.width() * 4, QImage::Format_RGB32,
        [](void* info) { delete static_cast<std::vector<uint8_t>*>(info); }, held);
}

} // namespace

void TileStore::store(PageDrawResult&& result)
{
    const PageDrawJob& job = result.job;
    QRect area(job.x, job.y, job.width, job.height);
    // A negative corner would break the tile arithmetic, and a short buffer would be read past its
    // end by the copying below.
    if (area.isEmpty() || area.left() < 0 || area.top() < 0
        || result.pixels.size() < size_t(job.width) * size_t(job.height) * 4)
        return;
    // Without a page size the job's own edge ends the page: pageWidth 0, x 512 and width 88 give
    // 600.
    int pageWidth = std::max(job.pageWidth, job.x + job.width);
    int pageHeight = std::max(job.pageHeight, job.y + job.height);
    TileSpan span = tilesUnder(area);
    for (int row = span.row0; row <= span.row1; row++) {
        for (int column = span.column0; column <= span.column1; column++) {
            QRect whole = tileRect(column, row, pageWidth, pageHeight);
            Tile* tile = findTile(job.page, column, row, job.scale);
            if (tile && tile->image.size() != whole.size()) {
                // A tile of another size at this scale (the page changed
                // size): it goes.
                auto range = m_tiles.equal_range(Key{job.page, column, row});
                // Searched by address, because erasing by key would also take the tiles of other
                // scales at this place.
                for (auto it = range.first; it != range.second; ++it)
                    if (&it->second == tile) {
                        m_bytes -= tile->image.sizeInBytes();
                        m_tiles.erase(it);
                        break;
                    }
                tile = nullptr;
            }
            // A stopped job never overwrites what was drawn (a late result of
            // the same pixels may be waiting).
            bool replaces = area == whole && (result.complete || !tile || tile->drawn.isEmpty());
            // When replaces is true the job covers exactly one tile, so both loops run once and
            // nothing needs the pixels after they are moved out.
            if (!tile) {
                Tile fresh;
                // Left unfilled: only what a job delivers is shown.
                fresh.image = replaces ? adoptPixels(std::move(result.pixels), whole.size())
                                       : QImage(whole.size(), QImage::Format_RGB32);
                fresh.scale = job.scale;
                m_bytes += fresh.image.sizeInBytes();
                tile = &m_tiles.emplace(Key{job.page, column, row}, std::move(fresh))->second;
            } else if (replaces) {
                // The new image has the old one's size and pixel depth, so m_bytes stays as it is.
                tile->image = adoptPixels(std::move(result.pixels), whole.size());
            }
            // In the tile's own pixels.
            QRegion into = QRegion(area.intersected(whole).translated(-whole.topLeft()));
            if (!result.complete)
                into -= tile->drawn;
            if (!replaces) {
                for (const QRect& r : into) {
                    for (int y = r.top(); y <= r.bottom(); y++) {
                        // Offset of the pixel within the job: the tile's corner plus the place in
                        // the tile, less the job's corner. For a tile at x 256, a job at x 300 and
                        // r.left() 44, that is 256 + 44 - 300 = 0, the start of the row.
                        const uint8_t* from = result.pixels.data()
                            + (size_t(whole.top() + y - job.y) * size_t(job.width)
                                  + size_t(whole.left() + r.left() - job.x))
                                * 4;
                        std::memcpy(tile->image.scanLine(y) + size_t(r.left()) * 4, from, size_t(r.width()) * 4);
                    }
                }
            }
            // paintPage goes by shown, missing by drawn. The pixels of a stopped job are therefore
            // painted, yet still asked for again.
            tile->shown += into;
            if (result.complete) {
                tile->drawn += into;
                // Several jobs may fill one tile, so the test is on the union of what they drew.
                if ((QRegion(tile->image.rect()) - tile->drawn).isEmpty()) {
                    tile->complete = true;
                    tile->stale = false;
                }
            }
        }
    }
    m_peak = std::max(m_peak, m_bytes);
}

// The tile pointers in the answer hold only until store or evict erases the tile.
std::vector<TileStore::Placed> TileStore::tilesOf(int page, double scale) const
{
    std::vector<Placed> older, current;
    // Keys sort by page, then column, then row, so INT_MIN twice starts at the page's first tile
    // and the loop ends with the page.
    for (auto it = m_tiles.lower_bound(Key{page, INT_MIN, INT_MIN});
         it != m_tiles.end() && std::get<0>(it->first) == page; ++it)
        (it->second.scale == scale ? current : older)
            .push_back(Placed{std::get<1>(it->first), std::get<2>(it->first), &it->second});
    // Tiles of the asked scale come last, so paintPage draws them over the others.
    older.insert(older.end(), current.begin(), current.end());
    return older;
}

const TileStore::Tile* TileStore::find(int page, int column, int row, double scale) const
{
    // findTile changes nothing here; the cast saves a second copy of the search.
    return const_cast<TileStore*>(this)->findTile(page, column, row, scale);
}

QRegion TileStore::missing(int page, const QRect& area, double scale) const
{
    QRegion out(area);
    // An area with a negative corner is reported missing as a whole, whatever tiles exist.
    if (area.isEmpty() || area.left() < 0 || area.top() < 0)
        return out;
    TileSpan span = tilesUnder(area);
    const int t = kTile;
    for (int row = span.row0; row <= span.row1; row++)
        for (int column = span.column0; column <= span.column1; column++)
            if (const Tile* tile = find(page, column, row, scale))
                out -= tile->drawn.translated(column * t, row * t);
    return out;
}

bool TileStore::drawn(int page, const QRect& area, double scale) const
{
    // An empty area counts as drawn.
    return missing(page, area, scale).isEmpty();
}

void TileStore::paintPage(QPainter* painter, int page, const QPointF& origin, double zoom, double scale) const
{
    for (const Placed& placed : tilesOf(page, scale)) {
        const Tile& tile = *placed.tile;
        // Stretches a tile from its own scale to the zoom. A tile of scale 1 at zoom 2 gives f =
        // 2, so with a side of 256 column 1 starts 512 pixels right of the origin.
        double f = zoom / tile.scale;
        QPointF corner = origin + QPointF(placed.column * kTile * f, placed.row * kTile * f);
        for (const QRect& r : tile.shown)
            painter->drawImage(
                QRectF(corner.x() + r.x() * f, corner.y() + r.y() * f, r.width() * f, r.height() * f), tile.image, r);
    }
}

// Takes what is drawn or being drawn off the tiles under each page's wanted part, cuts the rest up
// by tile and sorts it. New jobs leave with generation 0, and setJobs drops a job whose generation
// differs from its argument, so it has to be set to match in between.
std::vector<PageDrawJob> TileStore::plan(const std::vector<PageWant>& pages, double scale, const PageDrawJob* running) const
{
    struct Ranked {
        bool seen;
        bool current;
        double distance;
        PageDrawJob job;
    };
    std::vector<Ranked> ranked;
    std::vector<PageDrawJob> out;
    for (const PageWant& want : pages) {
        QRect page(0, 0, want.width, want.height);
        QRect wanted = want.wanted.intersected(page);
        if (wanted.isEmpty())
            continue;
        QRect seen = want.seen.intersected(wanted);
        // The tiles under the wanted part, whole.
        TileSpan span = tilesUnder(wanted);
        // The first and last tile together bound all those between. Asking for whole tiles is what
        // lets store adopt a job's pixels without copying them.
        QRect tiles = tileRect(span.column0, span.row0, want.width, want.height)
                          .united(tileRect(span.column1, span.row1, want.width, want.height));
        QRegion missing = this->missing(want.page, tiles, scale);
        if (running && running->page == want.page && running->scale == scale) {
            QRect drawing(running->x, running->y, running->width, running->height);
            if (drawing.intersects(tiles)) {
                // The running job's area is not asked for twice. The job itself goes to the front
                // of the list, because setJobs cancels a running job that it does not find there.
                missing -= drawing;
                out.push_back(*running);
            }
        }
        auto add = [&](const QRect& r, bool inWindow) {
            PageDrawJob job;
            job.page = want.page;
            job.scale = scale;
            job.x = r.x();
            job.y = r.y();
            job.width = r.width();
            job.height = r.height();
            job.pageWidth = want.width;
            job.pageHeight = want.height;
            QPointF mid = QRectF(r).center();
            double distance = std::hypot(mid.x() - want.centre.x(), mid.y() - want.centre.y());
            ranked.push_back(Ranked{inWindow, want.current, distance, job});
        };
        // No job is larger than a tile: a job stopped by the gate is drawn
        // again whole, and the renderer's cancel test comes every so many
        // rows of an image, so a wider job answers later.
        QRegion inWindow = missing & seen;
        // The two regions no longer overlap. A tile across the window's edge gives separate jobs
        // for its seen and unseen parts.
        missing -= inWindow;
        for (int row = span.row0; row <= span.row1; row++)
            for (int column = span.column0; column <= span.column1; column++) {
                QRect tile = tileRect(column, row, want.width, want.height);
                for (const QRect& r : inWindow & tile)
                    add(r, true);
                for (const QRect& r : missing & tile)
                    add(r, false);
            }
    }
    // Distance counts last: a seen part 900 pixels from the centre goes before an unseen one 10
    // pixels away. Ties keep the order of pages, rows and columns.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.seen != b.seen)
            return a.seen;
        if (a.current != b.current)
            return a.current;
        return a.distance < b.distance;
    });
    for (const Ranked& r : ranked)
        out.push_back(r.job);
    return out;
}

void TileStore::markAllStale()
{
    // The images and their shown regions stay, so the old picture is still painted. With drawn
    // emptied, missing reports everything and plan asks for it anew.
    for (auto& entry : m_tiles) {
        entry.second.stale = true;
        entry.second.complete = false;
        entry.second.drawn = QRegion();
    }
}

void TileStore::evict(int firstVisible, int lastVisible, double scale)
{
    // Old-scale tiles go once the current scale's tile at the same place is
    // complete.
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        const Key& k = it->first;
        // Null for a tile that has the current scale itself, so this pass keeps it.
        const Tile* now = it->second.scale == scale ? nullptr : find(std::get<0>(k), std::get<1>(k), std::get<2>(k), scale);
        if (now && now->complete) {
            m_bytes -= it->second.image.sizeInBytes();
            it = m_tiles.erase(it);
        } else {
            ++it;
        }
    }
    while (m_bytes > m_budget && !m_tiles.empty()) {
        // The tile of the page farthest from the visible ones.
        auto farthest = m_tiles.begin();
        int worst = -1;
        for (auto it = m_tiles.begin(); it != m_tiles.end(); ++it) {
            int page = std::get<0>(it->first);
            // With pages 3 to 5 visible, a tile of page 9 gets 4, one of page 1 gets 2, and an
            // other-scale tile on page 4 gets 0, then 1 from the step below.
            int d = page < firstVisible ? firstVisible - page : page > lastVisible ? page - lastVisible : 0;
            if (it->second.scale != scale)
                d += 1; // other scales go first among equals
            if (d > worst) {
                worst = d;
                farthest = it;
            }
        }
        // m_bytes may stay above the budget here; going on would drop tiles that are in use on the
        // visible pages.
        if (worst <= 0)
            break; // only the visible pages' current tiles remain
        m_bytes -= farthest->second.image.sizeInBytes();
        m_tiles.erase(farthest);
    }
}

// ---- the renderer on the worker ----

namespace {

// The job's pixel buffer and its size in pixels, against which copyBand checks each row.
struct BandSink {
    uint8_t* pixels;
    int width;
    int height;
};

// Copies the drawn part of a band into the job's pixels (rows band-relative,
// the band starting at the renderer's band top).
int copyBand(void* sink, RipRenderer* job, uint8_t* bitmap, int x, int y, int width, int rows, int rowPixels, int)
{
    auto* out = static_cast<BandSink*>(sink);
    for (int r = 0; r < rows; r++) {
        // Row within the job: bandTop 64, y 2 and r 3 give row 69, while the source is row 5 of
        // the bitmap. A row that does not fit the buffer is skipped whole, not clipped.
        int64_t row = job->bandTop + y + r;
        if (row < 0 || row >= out->height || x < 0 || x + width > out->width)
            continue;
        uint8_t* to = out->pixels + (size_t(row) * size_t(out->width) + size_t(x)) * 4;
        std::memcpy(to, bitmap + (size_t(y + r) * size_t(rowPixels) + size_t(x)) * 4, size_t(width) * 4);
        for (int c = 0; c < width; c++)
            to[c * 4 + 3] = 255;
    }
    return 0;
}

// noteWarning is a static callback, so render leaves its object here while ripRenderPage runs.
// Each thread has its own copy.
thread_local RipJobRenderer* drawingRenderer = nullptr;

int cancelTest(void* user)
{
    return (*static_cast<const std::function<bool()>*>(user))() ? 1 : 0;
}

} // namespace

void RipJobRenderer::setDocument(IPDoc* doc, IPGlobal* ownerRecord)
{
    // render reads both on the worker with the gate held, so they should change only while the
    // caller holds the gate.
    m_doc = doc;
    m_owner = ownerRecord;
}

void RipJobRenderer::workerStarted()
{
    // Both calls belong to the worker thread. The band store made here is handed to each render
    // until workerStopping frees it.
    olkGlobalAttach(olkGlobalGet());
    m_bands = ripBandStoreCreate();
}

void RipJobRenderer::workerStopping()
{
    ripBandStoreFree(m_bands);
    m_bands = nullptr;
}

int RipJobRenderer::render(const PageDrawJob& job, uint8_t* pixels, const std::function<bool()>& cancelled)
{
    // The record is lent last, after both null tests, so this return has nothing to give back.
    // From here on the code runs through to ipdReturnRecord.
    if (!m_doc || !m_owner || ipdLendRecord(m_owner) != 0)
        return OLK_E_NOT_READY;
    int status = 0;
    if (IPPage* page = ipDocLoadPage(m_doc, job.page)) {
        OLKRect pageArea{};
        ripPageArea(page, &pageArea);
        double s = job.scale;
        // Page coordinates grow upwards, device rows downwards. With a page top of 792 and scale
        // 2, a job at y 256 and height 256 runs from 792 - 128 = 664 down to 792 - 256 = 536.
        OLKRect area{float(pageArea.top - job.y / s), float(pageArea.left + job.x / s),
            float(pageArea.top - (job.y + job.height) / s), float(pageArea.left + (job.x + job.width) / s)};
        BandSink sink{pixels, job.width, job.height};
        // It is given the address of the caller's function object, so it is freed before render
        // returns.
        OLKProgress* progress = olkProgressCreate(0);
        if (progress)
            olkProgressSetCallbacks(progress, nullptr, nullptr, cancelTest, nullptr,
                const_cast<std::function<bool()>*>(&cancelled));
        // The band memory of a 256 x 256 job comes to 256 + 64 = 320 KB; the 64-bit product cannot
        // overflow before the division.
        RipRequest request{};
        request.doc = m_doc;
        request.page = page;
        request.area = &area;
        request.outputWidth = float(job.width);
        request.outputHeight = float(job.height);
        request.viewScale = s;
        // One band for the whole job.
        request.bandMemoryKB = int32_t(int64_t(job.width) * 4 * job.height / 1024 + 64);
        request.bandOutput = copyBand;
        request.outputSink = &sink;
        request.progress = progress;
        request.bandStore = m_bands;
        request.messageCallback = &RipJobRenderer::noteWarning;
        drawingRenderer = this;
        status = ripRenderPage(&request);
        drawingRenderer = nullptr;
        // The text is copied now because olkClearError follows; takeNotes moves it into the
        // result.
        if (status)
            m_message = olkGetErrorMessage() ? olkGetErrorMessage() : "";
        olkProgressFree(progress);
        ipPageRelease(page);
    } else {
        status = olkGetError();
        m_message = olkGetErrorMessage() ? olkGetErrorMessage() : "";
    }
    olkClearError();
    ipdReturnRecord();
    return status;
}

void RipJobRenderer::noteWarning(void*, const char* text)
{
    // A later warning in the same job replaces an earlier one.
    if (drawingRenderer && text)
        drawingRenderer->m_warning = text;
}

void RipJobRenderer::takeNotes(PageDrawResult* result)
{
    // Both members end up empty, so the next job's result does not repeat these texts.
    result->message.swap(m_message);
    result->warning.swap(m_warning);
    m_message.clear();
    m_warning.clear();
}

// ---- the GUI thread's hold on the gate ----

namespace {

// The quiet widget, the frame around it and the frame's own scroll bars (and
// their holders) paint without the libraries: a scroll's frame does not wait
// for the tile being drawn.
bool quietPaint(QObject* watched, QObject* quiet)
{
    if (!quiet)
        return false;
    if (watched == quiet || watched == quiet->parent())
        return true;
    // A viewport's parent is its scroll area; with another kind of parent there are no bars to
    // look for.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(quiet->parent()))
        for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()})
            if (bar && (watched == bar || watched == bar->parentWidget()))
                return true;
    return false;
}

// Sees the application's events before their receivers and picks how the gate is taken: input
// cancels the running job, most other events wait for it, and periodic duties take the gate only
// if it is free. Returning true drops an event, which happens to skipped timer ticks alone.
class GateFilter : public QObject
{
public:
    // A repeating QTimer is a periodic duty (tool-bar states, idle): it runs
    // with the gate when the gate is free, else its tick is skipped. A
    // single-shot timer is a deferred call: it takes the gate, cancelling. The
    // widgets' own timers call no library.
    static bool timerEvent(QObject* watched)
    {
        auto* timer = qobject_cast<QTimer*>(watched);
        // Only the application's own duties (timers of no widget) are held back.
        bool duty = timer && (!timer->parent() || timer->parent() == QCoreApplication::instance());
        // A repeating timer owned by some other object passes without the gate.
        if (timer && !timer->isSingleShot() && !duty)
            return false;
        if (timer && !timer->isSingleShot()) {
            GuiGate::instance().take(GuiGate::IfFree);
            // True swallows this tick; the timer fires again after its interval.
            return !GuiGate::instance().libraryFree();
        }
        // QTimer::singleShot may use Qt's private QSingleShotTimer, which is not a QTimer and is
        // known here by its class name. Either kind waits for the running job to end and does not
        // cancel it.
        if (timer || std::strcmp(watched->metaObject()->className(), "QSingleShotTimer") == 0)
            GuiGate::instance().take(GuiGate::Wait);
        return false;
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The fields of GuiGate have no lock, so the filter acts on its own thread alone.
        if (QThread::currentThread() != thread())
            return false;
        switch (event->type()) {
        // The view's paints, pointer moves and the worker's wake call no
        // library; other widgets' paints may.
        case QEvent::Paint:
            if (!quietPaint(watched, GuiGate::instance().quietWidget()))
                GuiGate::instance().take(GuiGate::Wait);
            break;
        case QEvent::UpdateRequest:
        case QEvent::UpdateLater:
        case QEvent::MouseMove:
        case QEvent::HoverMove:
        case QEvent::HoverEnter:
        case QEvent::HoverLeave:
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::DeferredDelete:
        case QEvent::LayoutRequest:
        case QEvent::Polish:
        case QEvent::PolishRequest:
            break;
        case QEvent::Timer:
            return timerEvent(watched);
        // The user's input: what it asks for comes first.
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
            // The key is reported before take, which may have to wait for the worker to leave its
            // job.
            GuiGate::instance().keyPressed(watched, static_cast<QKeyEvent*>(event)->key());
            GuiGate::instance().take(GuiGate::Cancel);
            break;
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::Drop:
        case QEvent::Close: GuiGate::instance().take(GuiGate::Cancel); break;
        default:
            // Event types from QEvent::User up pass without the gate.
            if (event->type() < QEvent::User)
                GuiGate::instance().take(GuiGate::Wait);
            break;
        }
        return false;
    }
};

} // namespace

GuiGate& GuiGate::instance()
{
    static GuiGate gate;
    return gate;
}

void GuiGate::install()
{
    // With no application yet m_installed stays false, so a later attach tries again.
    if (m_installed || !QCoreApplication::instance())
        return;
    m_installed = true;
    auto* filter = new GateFilter;
    filter->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
    // A gate taken for one event is kept for those that follow and given back when the loop runs
    // out of work, so a burst of events takes it once.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, filter, [] { GuiGate::instance().release(); });
}

void GuiGate::attach(PageDrawThread* thread, QObject* quiet, std::function<void()> beforeRelease)
{
    // Comes first, while m_thread and m_beforeRelease still belong to the hold being ended.
    releaseNow();
    m_thread = thread;
    m_quiet = quiet;
    m_beforeRelease = std::move(beforeRelease);
    install();
}

void GuiGate::detach(PageDrawThread* thread)
{
    // A thread that is no longer the attached one must not undo the attachment of its successor.
    if (m_thread != thread)
        return;
    // Cleared first so that releaseNow does not run the hook. m_thread stays set until after that
    // call, which does nothing without it.
    m_beforeRelease = nullptr;
    releaseNow();
    m_thread = nullptr;
    m_quiet = nullptr;
    m_beforeRelease = nullptr;
    m_keyHook = nullptr;
}

void GuiGate::take(Take how)
{
    // A std::mutex must not be locked twice by one thread, so a gate already held is left as it
    // is, whatever how asks for.
    if (m_held || !m_thread)
        return;
    if (how == Cancel) {
        m_thread->lockGate();
        // Remembers which release fits: lockGate raised m_gateWanted and unlockGate lowers it,
        // while the other two ways pair with releaseGate.
        m_wanted = true;
    } else if (how == Wait) {
        m_thread->waitGate();
        m_wanted = false;
    } else if (m_thread->tryGate()) {
        m_wanted = false;
    } else {
        return;
    }
    m_held = true;
    // The loop level is 0 before the event loop runs; counted as 1, such a hold can be released by
    // the first loop.
    m_level = std::max(1, QThread::currentThread()->loopLevel());
}

void GuiGate::release()
{
    // A nested loop (a dialog) waiting inside a handler keeps the gate: the
    // handler goes on with the libraries after it.
    if (!m_held || QThread::currentThread()->loopLevel() > m_level)
        return;
    // A gate taken at level 1 is kept by a dialog's loop at level 2, since 2 > 1, and goes once
    // level 1 is about to block.
    releaseNow();
}

// Takes the gate for a scope, cancelling the running job. If the gate is held already, m_took is
// not set and the destructor leaves the gate to its first holder.
GuiGate::Hold::Hold()
{
    GuiGate& gate = instance();
    if (gate.m_held || !gate.m_thread)
        return;
    gate.m_thread->lockGate();
    gate.m_held = true;
    gate.m_wanted = true;
    gate.m_level = std::max(1, QThread::currentThread()->loopLevel());
    m_took = gate.m_thread;
}

GuiGate::Hold::~Hold()
{
    GuiGate& gate = instance();
    // Released already (a verb let the worker go meanwhile): nothing to give.
    if (!m_took || !gate.m_held || gate.m_thread != m_took)
        return;
    // Unlike releaseNow, this path does not run m_beforeRelease.
    gate.m_held = false;
    m_took->unlockGate();
}

void GuiGate::releaseNow()
{
    if (!m_held || !m_thread)
        return;
    // Runs with the gate still held, so the hook may use the libraries. m_held is still true too,
    // so a take inside it returns at once.
    if (m_beforeRelease)
        m_beforeRelease();
    m_held = false;
    if (m_wanted)
        m_thread->unlockGate();
    else
        m_thread->releaseGate();
}
