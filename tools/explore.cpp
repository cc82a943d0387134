// The explore tool: a routine of 1.cpp, or its main, run on a string of the
// learner's with every byte access of its compiled code recorded, and drawn
// one column a byte. The work goes one way: the command line gives a
// request; observe() runs it and keeps what trace recorded; the scene holds
// that as data; rows and sentences are made from the scene, and render()
// draws them, or json_of() writes the scene for a page or another tool.
#include "tools/explore.hpp"

#include "tools/command_line.hpp"
#include "tools/json.hpp"
#include "tools/make_scene.hpp"
#include "tools/observation.hpp"
#include "tools/page.hpp"
#include "tools/render.hpp"
#include "tools/rows.hpp"
#include "tools/sentences.hpp"
#include "tools/stale.hpp"

#include <optional>

namespace {

Picture picture_of(const scene::Scene &scene, bool steps)
{
    Picture picture;
    picture.heading = sentences::title(scene) + ", " +
                      (steps ? "every byte it read and wrote, in order: " : "") + sentences::build(scene);
    picture.rows = rows::rows_of(scene, steps);
    // main's run says what its buffers are before how it ended, a call how
    // it ended before what it touched.
    picture.sentences = scene.routine == Routine::run ? sentences::summary(scene) + sentences::outcome(scene)
                                                      : sentences::outcome(scene) + sentences::summary(scene);
    picture.legend = rows::legend(picture.rows, scene, steps);
    return picture;
}

// The drawing, or the JSON, and where a page was written, if one was.
Drawing shown(const Request &request, const Compiled &compiled)
{
    const Observation seen = observe(request, compiled);
    const scene::Scene scene =
        request.routine == Routine::run ? scene::of_run(request, seen) : scene::of_call(request, seen);
    const std::string page =
        request.html.empty() ? "" : "explore: " + write_page(request.html, json_of(scene)) + "\n";
    return {.out = request.json ? json_of(scene) : render(picture_of(scene, request.steps)),
            .err = page,
            .status = 0};
}

Drawing failed(const std::string &why)
{
    return {.out = "", .err = "explore: " + why + "\n", .status = 1};
}

}  // namespace

Drawing explore(const std::vector<std::string_view> &arguments, const Traced &copy)
{
    try {
        const std::optional<Request> request = command_line::read(arguments);
        if (!request) return {.out = command_line::usage(), .err = "", .status = 0};
        const Compiled &compiled = request->release ? copy.as_released : copy.as_written;
        if (const std::optional<std::string> changed = stale::changed(compiled.source))
            return failed(*changed);
        return shown(*request, compiled);
    } catch (const Refused &refused) {
        return {.out = "",
                .err = std::string("explore: ") + refused.what() + "\n" + command_line::usage(),
                .status = 2};
    } catch (const NotObserved &unobserved) {
        return failed(unobserved.what());
    } catch (const PageNotWritten &unwritten) {
        return failed(unwritten.what());
    }
}
