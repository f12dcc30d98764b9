#pragma once

// A chain of other makers' LV2 effects run in series through lilv, stereo,
// a fixed block at a time, with no UI: what a host pays to get the same job
// done by separate plug-ins. Everything is set up in the constructor; run()
// only calls the plug-ins.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vorl::bench
{

struct PeerStage
{
    const char* uri;
    const char* package;                                 // the Debian package that installs it
    std::vector<std::pair<const char*, float>> controls; // by port symbol; the rest at their defaults
};

class PeerChain
{
  public:
    PeerChain (std::vector<PeerStage> stages, double sampleRate, int blockSize);
    ~PeerChain();
    PeerChain (const PeerChain&) = delete;
    PeerChain& operator= (const PeerChain&) = delete;

    // Empty when every stage runs; otherwise what is missing, for the user.
    const std::string& missing() const { return problem; }

    float* inputLeft() { return buffers[0][0].data(); }
    float* inputRight() { return buffers[0][1].data(); }
    const float* outputLeft() const { return buffers[stages.size() % 2][0].data(); }
    const float* outputRight() const { return buffers[stages.size() % 2][1].data(); }

    // One block from the input buffers through every stage.
    void run();

    // One stage alone, on what stands in its input buffers.
    std::size_t numStages() const { return stages.size(); }
    const std::string& stageUri (std::size_t k) const;
    float* stageInput (std::size_t k, std::size_t channel) { return buffers[k % 2][channel].data(); }
    void runStage (std::size_t k) { runStage (*stages[k]); }

    // Runs one block stage by stage and names the first stage whose output is
    // not finite or equals its input (an effect that is off or silent would
    // make the comparison meaningless); empty when all are working.
    std::string firstIdleStage();

  private:
    struct Instance;

    LV2_URID map (const char* uri);
    void addStage (const PeerStage& stage, std::size_t index);
    void runStage (Instance& stage);

    static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri);
    static const char* unmapUri (LV2_URID_Unmap_Handle handle, LV2_URID urid);
    static LV2_Worker_Status scheduleWork (LV2_Worker_Schedule_Handle handle, uint32_t size,
                                           const void* data);
    static LV2_Worker_Status respond (LV2_Worker_Respond_Handle handle, uint32_t size, const void* data);

    double sampleRate;
    int blockSize;
    std::string problem;
    LilvWorld* world = nullptr;
    std::map<std::string, LV2_URID> uris;
    std::vector<std::string> uriNames;
    LV2_URID_Map mapFeature{};
    LV2_URID_Unmap unmapFeature{};
    LV2_URID chunkType = 0;
    std::vector<std::unique_ptr<Instance>> stages;
    // Stage k reads buffers[k % 2] and writes buffers[(k + 1) % 2]: no plug-in
    // has to work in place.
    std::array<std::array<std::vector<float>, 2>, 2> buffers;
};

} // namespace vorl::bench
