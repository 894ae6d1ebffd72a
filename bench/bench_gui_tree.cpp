// GUI kernels, run offscreen: the mark-up tree's smart check boxes over a
// layers-pane-sized tree. The program makes its own QApplication, so it has
// its own main.
#include "quarn/xhtmltree.h"

#include <QApplication>
#include <QEvent>
#include <QObject>

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <vector>

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    long paints = 0;
};

// 100 parents of 100 leaves each; per round one parent is checked and
// unchecked, then every parent is checked and unchecked, each step painted.
void BM_HtmlTreeSmartCheck(benchmark::State& state)
{
    CXHtmlTree tree;
    tree.Initialize(true);
    tree.SetSmartCheckBox(true);
    tree.resize(400, 600);
    std::vector<QTreeWidgetItem*> parents;
    for (int p = 0; p < 100; ++p) {
        QTreeWidgetItem* parent = tree.InsertItem(QString("<i><b>Layer %1</b></i>").arg(p));
        parents.push_back(parent);
        for (int l = 0; l < 100; ++l)
            tree.InsertItem(QString("<b>Leaf</b> %1").arg(l), parent);
    }
    tree.ExpandAll(parents.front());
    tree.show();
    PaintCounter counter;
    tree.viewport()->installEventFilter(&counter);
    QApplication::processEvents();
    counter.paints = 0;
    long rounds = 0;
    for (auto _ : state) {
        tree.SetCheck(parents[50], true);
        QApplication::processEvents();
        tree.SetCheck(parents[50], false);
        QApplication::processEvents();
        for (QTreeWidgetItem* parent : parents)
            tree.SetCheck(parent, true);
        QApplication::processEvents();
        for (QTreeWidgetItem* parent : parents)
            tree.SetCheck(parent, false);
        QApplication::processEvents();
        ++rounds;
    }
    state.counters["paints"] = benchmark::Counter(double(counter.paints) / double(rounds ? rounds : 1));
}
BENCHMARK(BM_HtmlTreeSmartCheck)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
