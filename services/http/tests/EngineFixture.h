#pragma once
// A fixture with a started engine and a recorder bound to all its delegates,
// new for each test; the engine is stopped and the recorder unbound after it.
#include "EngineRecorder.h"
#include "IHttpEngine.h"

#include <gtest/gtest.h>

#include <boost/shared_ptr.hpp>

#include <memory>

namespace enginetest {

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        engine = httpengine::HttpEngineFactory::createHttpEngine();
        recorder = std::make_unique<EngineRecorder>(*engine);
        engine->Start();
    }
    void TearDown() override {
        engine->Stop();
        recorder->unbind();
        recorder.reset();
        engine.reset();
    }

    boost::shared_ptr<httpengine::IHttpEngine> engine;
    std::unique_ptr<EngineRecorder> recorder;
};

}  // namespace enginetest
