/*
 * Hosts LV2 plug-ins on the caller's thread: finds them through lilv, connects their ports to
 * memory held here and runs them one block after another. The constructor builds the stages in
 * order through addStage; the first failure leaves its text in problem and drops every stage, so
 * run() then does nothing. Audio passes from stage to stage by swapping between two stereo buffer
 * pairs. Work that a plug-in schedules during a run goes through scheduleWork and respond, and
 * runStage hands the replies back once the run has returned. All stages share one URI-to-number
 * table.
 */
#include "PeerChain.h"

#include <lv2/core/lv2.h>
#include <lv2/parameters/parameters.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>

namespace vorl::bench
{

namespace
{
// Owns a lilv node for the length of a scope.
struct Node
{
    LilvNode* node;
    explicit Node (LilvNode* n) : node (n) {}
    ~Node() { lilv_node_free (node); }
    // A copy would free the same lilv node twice.
    Node (const Node&) = delete;
    Node& operator= (const Node&) = delete;
    operator const LilvNode*() const { return node; }
};

// Room for one atom port's buffer, header included; each stage holds one for input and two for
// output.
constexpr std::size_t atomBufferBytes = 8192;
constexpr std::size_t workerQueueBytes = 65536;
} // namespace

// One loaded plug-in with the memory its ports and features point into. It is held by unique_ptr
// so that its address, which the plug-in gets as the worker handle, stays the same when the stage
// moves into the list. The vectors must not be resized once the ports are connected.
struct PeerChain::Instance
{
    std::string uri;
    LilvInstance* instance = nullptr;
    bool active = false;
    const LV2_Worker_Interface* worker = nullptr;
    // Both are indexed by port number, so each has a slot for every port, including those that are
    // not controls.
    std::vector<float> controls, outputs;
    std::vector<std::uint64_t> eventsIn, eventsOut; // 64-bit words keep atoms aligned
    std::vector<LV2_Atom*> atomOutputs;
    // Worker replies, as [size][bytes] records, handed back after run()
    // returns, as a host's worker thread would.
    std::vector<unsigned char> responses;
    std::size_t responseBytes = 0;
    LV2_Worker_Schedule schedule{};
    float rateValue = 0.0f;
    int32_t blockValue = 0;
    std::vector<LV2_Options_Option> options;

    // A stage that failed during setup was never activated, so it is only freed. The members
    // outlive this body, so the plug-in's cleanup still finds its buffers and options in place.
    ~Instance()
    {
        if (active)
            lilv_instance_deactivate (instance);
        if (instance != nullptr)
            lilv_instance_free (instance);
    }
};

PeerChain::PeerChain (std::vector<PeerStage> stageList, double rate, int block)
    : sampleRate (rate), blockSize (block)
{
    // Sized before any stage is added, because addStage hands the plug-ins raw pointers into these
    // vectors.
    for (auto& pair : buffers)
        for (auto& channel : pair)
            channel.assign ((std::size_t) blockSize, 0.0f);

    mapFeature = {this, mapUri};
    unmapFeature = {this, unmapUri};
    chunkType = map (LV2_ATOM__Chunk);
    world = lilv_world_new();
    lilv_world_load_all (world);

    for (std::size_t i = 0; i < stageList.size() && problem.empty(); ++i)
        addStage (stageList[i], i);
    if (!problem.empty())
        stages.clear();
}

PeerChain::~PeerChain()
{
    // The instances have to go before the world they were loaded from; left to the member
    // destructors, they would be freed after it.
    stages.clear();
    lilv_world_free (world);
}

// Gives each URI a number that stays the same for the life of the chain. Numbers start at 1, since
// LV2 reserves 0 for no URID: the first URI is stored at uriNames[0] and gets 1, and unmapUri
// subtracts 1 to find it again.
LV2_URID PeerChain::map (const char* uri)
{
    const auto found = uris.find (uri);
    if (found != uris.end())
        return found->second;
    uriNames.emplace_back (uri);
    return uris[uri] = (LV2_URID) uriNames.size();
}

LV2_URID PeerChain::mapUri (LV2_URID_Map_Handle handle, const char* uri)
{
    return static_cast<PeerChain*> (handle)->map (uri);
}

const char* PeerChain::unmapUri (LV2_URID_Unmap_Handle handle, LV2_URID urid)
{
    const auto& names = static_cast<PeerChain*> (handle)->uriNames;
    return urid >= 1 && urid <= names.size() ? names[urid - 1].c_str() : nullptr;
}

// The work runs at once, inside run(); its replies wait for the end of run().
LV2_Worker_Status PeerChain::scheduleWork (LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data)
{
    auto* stage = static_cast<Instance*> (handle);
    // worker is still null while the plug-in is being instantiated, so work scheduled from there
    // is refused.
    if (stage->worker == nullptr || stage->worker->work == nullptr)
        return LV2_WORKER_ERR_UNKNOWN;
    return stage->worker->work (lilv_instance_get_handle (stage->instance), respond, stage, size, data);
}

// Appends one record: a 4-byte size, then the bytes. Replies of 12 and 4 bytes start at 0 and 16
// and leave responseBytes at 24. A reply that does not fit is refused whole, and the queue stays
// as it was.
LV2_Worker_Status PeerChain::respond (LV2_Worker_Respond_Handle handle, uint32_t size, const void* data)
{
    auto* stage = static_cast<Instance*> (handle);
    if (stage->responseBytes + sizeof (size) + size > stage->responses.size())
        return LV2_WORKER_ERR_NO_SPACE;
    std::memcpy (stage->responses.data() + stage->responseBytes, &size, sizeof (size));
    std::memcpy (stage->responses.data() + stage->responseBytes + sizeof (size), data, size);
    stage->responseBytes += sizeof (size) + size;
    return LV2_WORKER_SUCCESS;
}

void PeerChain::addStage (const PeerStage& peer, std::size_t index)
{
    const Node uri (lilv_new_uri (world, peer.uri));
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    if (plugin == nullptr)
    {
        problem = std::string (peer.uri) + " is not installed (Debian package " + peer.package + ")";
        return;
    }

    // Features this host can meet. A plug-in that requires any other is turned down before it is
    // instantiated.
    const std::set<std::string> offered{LV2_URID__map,
                                        LV2_URID__unmap,
                                        LV2_OPTIONS__options,
                                        LV2_WORKER__schedule,
                                        LV2_BUF_SIZE__boundedBlockLength,
                                        LV2_BUF_SIZE__fixedBlockLength,
                                        LV2_BUF_SIZE__powerOf2BlockLength};
    auto* required = lilv_plugin_get_required_features (plugin);
    LILV_FOREACH (nodes, i, required)
    {
        const std::string feature = lilv_node_as_uri (lilv_nodes_get (required, i));
        if (offered.count (feature) == 0)
            problem = std::string (peer.uri) + " needs the host feature " + feature;
    }
    lilv_nodes_free (required);
    if (!problem.empty())
        return;

    auto stage = std::make_unique<Instance>();
    stage->uri = peer.uri;
    stage->responses.resize (workerQueueBytes);
    stage->schedule = {stage.get(), scheduleWork};

    // A plug-in may keep any of these pointers, so they live as long as it.
    stage->rateValue = (float) sampleRate;
    stage->blockValue = (int32_t) blockSize;
    const auto floatType = map (LV2_ATOM__Float), intType = map (LV2_ATOM__Int);
    // Minimum, maximum and nominal length share one value because every run has the same block
    // size. The zeroed entry ends the list.
    stage->options = {{LV2_OPTIONS_INSTANCE, 0, map (LV2_PARAMETERS__sampleRate), sizeof (float), floatType,
                       &stage->rateValue},
                      {LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType,
                       &stage->blockValue},
                      {LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType,
                       &stage->blockValue},
                      {LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t),
                       intType, &stage->blockValue},
                      {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};

    const LV2_Feature mapF{LV2_URID__map, &mapFeature}, unmapF{LV2_URID__unmap, &unmapFeature},
        optionsF{LV2_OPTIONS__options, stage->options.data()},
        scheduleF{LV2_WORKER__schedule, &stage->schedule},
        boundedF{LV2_BUF_SIZE__boundedBlockLength, nullptr}, fixedF{LV2_BUF_SIZE__fixedBlockLength, nullptr},
        powerOf2F{LV2_BUF_SIZE__powerOf2BlockLength, nullptr};
    const LV2_Feature* features[] = {&mapF,     &unmapF, &optionsF,  &scheduleF,
                                     &boundedF, &fixedF, &powerOf2F, nullptr};

    stage->instance = lilv_plugin_instantiate (plugin, sampleRate, features);
    if (stage->instance == nullptr)
    {
        problem = std::string (peer.uri) + " did not instantiate";
        return;
    }
    stage->worker = static_cast<const LV2_Worker_Interface*> (
        lilv_instance_get_extension_data (stage->instance, LV2_WORKER__interface));

    const Node audioClass (lilv_new_uri (world, LV2_CORE__AudioPort));
    const Node controlClass (lilv_new_uri (world, LV2_CORE__ControlPort));
    const Node inputClass (lilv_new_uri (world, LV2_CORE__InputPort));
    const Node atomClass (lilv_new_uri (world, LV2_ATOM__AtomPort));
    const Node optional (lilv_new_uri (world, LV2_CORE__connectionOptional));

    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    stage->controls.resize (numPorts);
    stage->outputs.resize (numPorts);
    std::vector<float> minimum (numPorts), maximum (numPorts), defaults (numPorts);
    lilv_plugin_get_port_ranges_float (plugin, minimum.data(), maximum.data(), defaults.data());

    const auto words = atomBufferBytes / sizeof (std::uint64_t);
    stage->eventsIn.assign (words, 0);
    stage->eventsOut.assign (words * 2, 0);
    auto* sequenceIn = reinterpret_cast<LV2_Atom_Sequence*> (stage->eventsIn.data());
    // A size that covers the sequence body alone means a sequence without events. Every atom input
    // port reads this same one.
    sequenceIn->atom = {sizeof (LV2_Atom_Sequence_Body), map (LV2_ATOM__Sequence)};

    int audioIns = 0, audioOuts = 0, atomOuts = 0;
    const auto& in = buffers[index % 2];
    const auto& out = buffers[(index + 1) % 2];
    for (uint32_t p = 0; p < numPorts; ++p)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, p);
        const auto isInput = lilv_port_is_a (plugin, port, inputClass);
        void* location = nullptr;

        if (lilv_port_is_a (plugin, port, audioClass))
        {
            auto& count = isInput ? audioIns : audioOuts;
            // A third audio port in one direction gets no buffer but is still counted, so the
            // check after the loop rejects the plug-in before it can run.
            if (count < 2)
                location = const_cast<float*> ((isInput ? in : out)[(std::size_t) count].data());
            ++count;
        }
        else if (lilv_port_is_a (plugin, port, controlClass))
        {
            // lilv gives NaN for a port without a default; such a control starts at 0.
            stage->controls[p] = std::isnan (defaults[p]) ? 0.0f : defaults[p];
            location = isInput ? &stage->controls[p] : &stage->outputs[p];
        }
        else if (lilv_port_is_a (plugin, port, atomClass))
        {
            if (isInput)
                location = sequenceIn;
            else if (atomOuts++ == 0)
                location = stage->eventsOut.data();
            else
                location = stage->eventsOut.data() + words;
            if (!isInput)
                stage->atomOutputs.push_back (static_cast<LV2_Atom*> (location));
        }
        else if (!lilv_port_has_property (plugin, port, optional))
        {
            problem = std::string (peer.uri) + " has a port this host does not know";
            return;
        }
        lilv_instance_connect_port (stage->instance, p, location);
    }
    if (audioIns != 2 || audioOuts != 2 || atomOuts > 2)
    {
        problem = std::string (peer.uri) + " is not a stereo effect";
        return;
    }

    // The ports already point at controls, so storing a value here is enough to set it. This comes
    // before activation, so the first run already sees the requested values.
    for (const auto& [symbol, value] : peer.controls)
    {
        const Node name (lilv_new_string (world, symbol));
        const auto* port = lilv_plugin_get_port_by_symbol (plugin, name);
        if (port == nullptr)
        {
            problem = std::string (peer.uri) + " has no control " + symbol;
            return;
        }
        const auto p = lilv_port_get_index (plugin, port);
        // a bound lilv does not know is NaN, and then nothing compares below it
        if (value < minimum[p] || value > maximum[p])
        {
            problem = std::string (peer.uri) + "'s " + symbol + " is out of its range";
            return;
        }
        stage->controls[p] = value;
    }

    // Reached only when every check has passed; active then tells the destructor to deactivate.
    lilv_instance_activate (stage->instance);
    stage->active = true;
    stages.push_back (std::move (stage));
}

// The input has to be filled again before each call: with two or more stages, the second writes
// its output over buffers[0].
void PeerChain::run()
{
    for (auto& stage : stages)
        runStage (*stage);
}

const std::string& PeerChain::stageUri (std::size_t k) const
{
    return stages[k]->uri;
}

// The input buffers must hold a signal first, since silence that stays silence counts as
// unchanged. Each stage works on the output of the one before, and the search stops at the first
// that fails. The call also moves the plug-ins' internal state on by a block.
std::string PeerChain::firstIdleStage()
{
    for (std::size_t k = 0; k < stages.size(); ++k)
    {
        runStage (*stages[k]);
        const auto& in = buffers[k % 2];
        const auto& out = buffers[(k + 1) % 2];
        auto changed = false;
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t n = 0; n < (std::size_t) blockSize; ++n)
            {
                if (!std::isfinite (out[c][n]))
                    return stages[k]->uri + " gives a non-finite sample";
                // One sample in either channel that differs by more than 0.0001 is enough; smaller
                // differences count as none.
                changed = changed || std::abs (out[c][n] - in[c][n]) > 1.0e-4f;
            }
        if (!changed)
            return stages[k]->uri + " leaves the signal as it is";
    }
    return {};
}

void PeerChain::runStage (Instance& stage)
{
    // Before a run, an atom output port states its free space as a Chunk: 8192 bytes less the
    // 8-byte header, so 8184. The plug-in writes its own size and type over that, so it has to be
    // set again for each block.
    for (auto* atom : stage.atomOutputs)
        *atom = {(uint32_t) (atomBufferBytes - sizeof (LV2_Atom)), chunkType};

    lilv_instance_run (stage.instance, (uint32_t) blockSize);

    if (stage.worker != nullptr)
    {
        auto* handle = lilv_instance_get_handle (stage.instance);
        for (std::size_t at = 0; at < stage.responseBytes;)
        {
            uint32_t size = 0;
            // Copied out because a record can start at any byte, where a direct 32-bit read could
            // be misaligned.
            std::memcpy (&size, stage.responses.data() + at, sizeof (size));
            if (stage.worker->work_response != nullptr)
                stage.worker->work_response (handle, size, stage.responses.data() + at + sizeof (size));
            at += sizeof (size) + size;
        }
        stage.responseBytes = 0;
        // Called after every run, even one without replies.
        if (stage.worker->end_run != nullptr)
            stage.worker->end_run (handle);
    }
}

} // namespace vorl::bench
