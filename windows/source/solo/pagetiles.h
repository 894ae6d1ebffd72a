// What the page view draws its pages from: the document's page boxes read
// once under the gate (so painting never calls the libraries), the tiles the
// render worker delivered, the renderer that draws a job on the worker under
// the lent record, and the hold the GUI thread keeps on the document gate
// while it handles events.
#pragma once
#include "windows/source/solo/pagedrawthread.h"
#include "windows/source/solo/viewgeometry.h"

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QRegion>

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

class QPainter;
struct IPDoc;
struct IPGlobal;
struct RipBandStore;

// Page boxes of an open document, read all at once (turned by each page's
// rotation); a page that cannot be loaded reads as missing.
class DocPageSource : public ViewPageSource
{
public:
    // Reads the boxes; the caller holds the gate.
    void load(IPDoc* doc);
    void clear() { m_boxes.clear(); m_loaded.clear(); }
    int pageCount() override { return int(m_boxes.size()); }
    bool rotatedPageBox(int page, OLKRect* box) override;

private:
    std::vector<OLKRect> m_boxes;
    std::vector<char> m_loaded;
};

// The tiles of the pages: 512 x 512 device pixels at a scale (zoom x device
// pixel ratio). A job may draw part of a tile (the rows a scroll exposed): the
// tile records what its jobs drew and is complete once jobs that ran to their
// end cover it. Stale tiles (under an edit) show until drawn again.
class TileStore
{
public:
    static constexpr int kTile = 512;
    static constexpr int64_t kBudget = int64_t(256) * 1024 * 1024;
    struct Tile {
        // The tile's whole size; only the shown pixels hold anything.
        QImage image;
        double scale = 0;
        // Tile pixels drawn by jobs that ran to their end (since the last
        // invalidation).
        QRegion drawn;
        // Tile pixels with something to show: the drawn ones, what a stopped
        // job drew, and what a stale tile held.
        QRegion shown;
        // drawn covers the tile.
        bool complete = false;
        // Shown pixels outside drawn are from before an invalidation.
        bool stale = false;
    };
    using Key = std::tuple<int, int, int>; // page, column, row

    explicit TileStore(int64_t budget = kBudget)
        : m_budget(budget)
    {
    }

    void clear() { m_tiles.clear(); m_bytes = 0; m_peak = 0; }
    // Takes a worker's result (a rectangle of one page at one scale, over
    // one or more tiles).
    void store(PageDrawResult&& result);
    struct Placed {
        int column;
        int row;
        const Tile* tile;
    };
    // The tiles of a page, any scale (old scales first).
    std::vector<Placed> tilesOf(int page, double scale) const;
    const Tile* find(int page, int column, int row, double scale) const;
    // Whether every pixel of area (the page's device pixels at scale) is
    // drawn.
    bool drawn(int page, const QRect& area, double scale) const;
    // The pixels of area not drawn at scale.
    QRegion missing(int page, const QRect& area, double scale) const;
    // Paints a page's tiles, the page's top left corner at origin, zoom
    // painter pixels per point: old scales first, scaled, then the current
    // one, each tile only where it has something to show.
    void paintPage(QPainter* painter, int page, const QPointF& origin, double zoom, double scale) const;

    // What a page asks of the worker: its size and the parts in the window
    // (seen) and within the window's margin (wanted), in device pixels at
    // the scale; centre is the window's centre in the same pixels.
    struct PageWant {
        int page = -1;
        int width = 0;
        int height = 0;
        QRect seen;
        QRect wanted;
        bool current = false;
        QPointF centre;
    };
    // The work for the pages, each job within one tile: first what is
    // missing in the window (the rows a scroll exposed, not the whole tiles
    // under them); then the rest of the tiles under the wanted parts; the
    // current page first within each, then by distance from the centre. A
    // running job still under the wanted parts stays wanted: it leads the
    // list and nothing it draws is asked for again.
    std::vector<PageDrawJob> plan(const std::vector<PageWant>& pages, double scale, const PageDrawJob* running) const;

    // Marks every tile stale (the whole view was invalidated).
    void markAllStale();
    // Drops tiles of other scales once the page's current tiles cover them,
    // then the farthest pages' tiles until the budget holds.
    void evict(int firstVisible, int lastVisible, double scale);
    int64_t bytes() const { return m_bytes; }
    int64_t peakBytes() const { return m_peak; }
    size_t count() const { return m_tiles.size(); }

private:
    Tile* findTile(int page, int column, int row, double scale);
    std::multimap<Key, Tile> m_tiles;
    int64_t m_budget;
    int64_t m_bytes = 0;
    int64_t m_peak = 0;
};

// Draws a job with the renderer: on the worker, the owner's record lent for
// the job. The GUI thread sets the document under the gate.
class RipJobRenderer : public PageJobRenderer
{
public:
    // Under the gate.
    void setDocument(IPDoc* doc, IPGlobal* ownerRecord);
    void workerStarted() override;
    void workerStopping() override;
    int render(const PageDrawJob& job, uint8_t* pixels, const std::function<bool()>& cancelled) override;
    void takeNotes(PageDrawResult* result) override;
    // The renderer's warning callback (it passes no user pointer): notes the
    // text on the renderer drawing on this thread.
    static void noteWarning(void* user, const char* text);

private:
    std::string m_message;
    std::string m_warning;
    IPDoc* m_doc = nullptr;
    IPGlobal* m_owner = nullptr;
    RipBandStore* m_bands = nullptr;
};

// The GUI thread's hold on the document gate: taken by the first event that
// may call the libraries, given back when the event loop it was taken in is
// about to wait again. The user's input cancels the running job; other events
// wait for it to end (at most one tile), so frequent cheap events never starve
// the worker; periodic timers take it only when it is free.
class GuiGate
{
public:
    static GuiGate& instance();
    // The worker whose gate this is (null: none).
    // quiet: the widget whose paints call no library (the view's viewport).
    void attach(PageDrawThread* thread, QObject* quiet, std::function<void()> beforeRelease);
    QObject* quietWidget() const { return m_quiet; }
    // Told of every key press before the gate is taken for it, so a key that
    // stops the drawing can cancel the running job for good (a job the gate
    // interrupts is drawn again).
    void setKeyHook(std::function<void(QObject* receiver, int key)> hook) { m_keyHook = std::move(hook); }
    void keyPressed(QObject* receiver, int key)
    {
        if (m_keyHook)
            m_keyHook(receiver, key);
    }
    void detach(PageDrawThread* thread);
    enum Take { IfFree, Wait, Cancel };
    void take(Take how);
    void release();
    // Released now, whatever the loop level (a verb that waits for the worker).
    void releaseNow();
    bool held() const { return m_held; }
    // Whether the GUI thread may call the libraries now: no worker, or the
    // gate is held.
    bool libraryFree() const { return !m_thread || m_held; }

    // The GUI thread's hold for one call it makes outside an event's own
    // hold (a posted step, a document check). The gate counts as held while
    // it lasts, so that events Qt sends meanwhile (a status pane's repaint,
    // a tool tip) pass the filter instead of waiting on a lock their own
    // thread holds. It gives back only what it took.
    class Hold
    {
    public:
        Hold();
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        PageDrawThread* m_took = nullptr;
    };

private:
    void install();
    PageDrawThread* m_thread = nullptr;
    QObject* m_quiet = nullptr;
    std::function<void()> m_beforeRelease;
    std::function<void(QObject*, int)> m_keyHook;
    bool m_held = false;
    bool m_wanted = false;
    int m_level = 0;
    bool m_installed = false;
};
