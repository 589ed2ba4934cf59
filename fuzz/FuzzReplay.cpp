// Replays every input a fuzz target once failed on (tests/fuzz_regressions/
// <target>/) through the same entry function, in the normal build.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "FuzzSupport.h"
#include "TestSupport.h"

namespace {

QString RegressionsFolder() { return QStringLiteral(QUILLON_FUZZ_REGRESSIONS_DIR); }

class FuzzReplay : public ::testing::TestWithParam<Fuzz::TTarget> {
 protected:
  void SetUp() override {
    // ADD_FAILURE does not end the test, so the remaining inputs are still replayed after one
    // fails.
    Fuzz::SetFailureHandler([](const std::string& message) { ADD_FAILURE() << message; });
  }
  void TearDown() override {
    // Handler and process state are cleared so that nothing carries over to the next target.
    Fuzz::SetFailureHandler({});
    Fuzz::ResetProcessState();
  }
};

TEST_P(FuzzReplay, KeptInputs) {
  const QDir folder(RegressionsFolder() + u'/' + QString::fromLatin1(GetParam().Name));
  // Sorted by name, the inputs run in the same order each time. A target without a folder yields
  // an empty list and passes.
  const QFileInfoList files = folder.entryInfoList(QDir::Files, QDir::Name);
  for (const QFileInfo& info : files) {
    SCOPED_TRACE(info.fileName().toStdString());
    QFile file(info.filePath());
    // An unreadable file ends the test for this target, leaving its later inputs unrun.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    GetParam().Run(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(Fuzz::Targets()),
                         [](const ::testing::TestParamInfo<Fuzz::TTarget>& info) {
                           // The target's name becomes the test's suffix, so it must be unique and
                           // use only characters GoogleTest accepts.
                           return std::string(info.param.Name);
                         });

// A folder whose name matches no target would be replayed by nothing.
TEST(FuzzRegressions, EveryFolderNamesATarget) {
  const QDir folder(RegressionsFolder());
  for (const QString& name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    EXPECT_NE(Fuzz::FindTarget(name.toStdString()), nullptr) << name.toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  UsePrivateFolders();
  ::testing::InitGoogleTest(&argc, argv);
  // Created after InitGoogleTest has taken its own flags out of argv, and before Fuzz::Initialize,
  // the same order as in the fuzzing executable.
  QCoreApplication app(argc, argv);
  Fuzz::Initialize();
  return RUN_ALL_TESTS();
}
