// The application's large import: a generated export of 20,000 people in
// 7,000 families loaded into a demo root that holds 3,000 local people, a
// third of them linked by id and two thirds matching by name, then
// reconciled, through the controllers as the main window runs them. The
// suite checks the same work's results at a fifth of the size
// (tests/app/largeimport_test.cpp); this program times it whole. There is
// no peer to measure it against: the figure is the README's.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <string>

#include "app/core/qvdreconcile.h"
#include "foundation/cvlutf.h"
#include "tests/app/largeimport.h"

namespace {

using namespace cvl;
using namespace cvl::app;

void BM_ImportAndReconcile20000People(benchmark::State& state) {
  const test::TLargeImport size = test::TLargeImport::Full();
  for (auto _ : state) {
    test::TImportRig rig;
    const std::filesystem::path folder = size.Prepare(rig);
    TQVDReconcile reconcile(rig.DM, rig.Login, rig.Messages);
    rig.Import.OnReconcile = [&] { reconcile.DoReconcile(); };
    rig.Messages.Answers = {true};
    const auto start = std::chrono::steady_clock::now();
    rig.LoadFolder(folder);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // A run that imported nothing measures nothing.
    const int stored =
        std::stoi(UTF16ToUTF8(test::TLoggedIn::Select(u"SELECT COUNT(*) FROM \"xIndividuals\"")));
    if (stored < size.Families) state.SkipWithError("the import stored too few people");
  }
}
BENCHMARK(BM_ImportAndReconcile20000People)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
