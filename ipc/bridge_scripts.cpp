// Bridge scripts: fills the templates of scripts/ and puts them in the order the page needs them.
#include "ipc/bridge_scripts.hpp"

#include "base/json.hpp"
#include "scripts/embedded.hpp"
#include "support/template_renderer.hpp"

#include <algorithm>
#include <initializer_list>

namespace corvane::ipc {

namespace {

    using support::TemplateReplacement;

    // Renders a template from an initializer list by viewing it as a span, and wraps a renderer
    // failure as a template error, so each caller can forward a failure with a plain return.
    Result<std::string> render(std::string_view text, std::initializer_list<TemplateReplacement> replacements)
    {
        auto rendered = support::render_template(text, std::span(replacements.begin(), replacements.size()));
        if (!rendered)
            return fail(Error::template_error(rendered.error()));
        return std::move(*rendered);
    }

    // A value placeholder gets a JSON value; the explicit Json keeps a text from being taken as
    // the raw alternative.
    TemplateReplacement value(std::string placeholder, Json json)
    {
        return { std::move(placeholder), std::move(json) };
    }
    // A raw placeholder takes the text as script source, unquoted; the text is copied into a
    // std::string so the replacement owns it.
    TemplateReplacement raw(std::string placeholder, std::string_view text)
    {
        return { std::move(placeholder), std::string(text) };
    }

    // Builds the labels object with ordered_json so the keys keep insertion order rather than
    // sorted order, then inserts the dump raw, since it is already a JSON literal: labels "main"
    // and "main" give {"currentWindow":{"label":"main"},"currentWebview":{"label":"main"}}.
    Result<std::string> metadata_script(std::string_view window_label, std::string_view webview_label)
    {
        std::string metadata;
        try {
            nlohmann::ordered_json object;
            object["currentWindow"]["label"] = window_label;
            object["currentWebview"]["label"] = webview_label;
            metadata = object.dump();
        } catch (const std::exception& error) {
            // A label that is not UTF-8 cannot be written as a JSON string.
            return fail(Error::template_error(error.what()));
        }
        return render(scripts::metadata_js, { raw("__RAW_metadata__", metadata) });
    }

    // Both names go in as JSON strings, so they reach the script as quoted literals, not as
    // identifiers.
    Result<std::string> event_initialization_script()
    {
        return render(scripts::event_initialization_js,
            {
                value("__TEMPLATE_function_name__", Json(std::string(emit_function_name))),
                value("__TEMPLATE_listeners_object_name__", Json(std::string(listeners_object_name))),
            });
    }

    // Renders the pattern, routing and core parts and the event initialization separately,
    // stopping at the first failure, then splices each finished part raw into the wrapper, which
    // must not quote them again.
    Result<std::string> main_script(const WebviewScriptInputs& inputs)
    {
        auto pattern
            = render(scripts::pattern_js, { value("__TEMPLATE_pattern__", Json { { "pattern", "brownfield" } }) });
        if (!pattern)
            return pattern;
        // The isolation pattern is never configured, so its origin is always empty.
        auto ipc = render(scripts::ipc_routing_js, { value("__TEMPLATE_isolation_origin__", Json(std::string())) });
        if (!ipc)
            return ipc;
        // The core part gets no key: the key placeholder is listed so that a key placeholder
        // added to the core template by mistake still never receives the key.
        auto core = render(scripts::core_js,
            {
                value("__TEMPLATE_os_name__", Json(std::string(inputs.os_name))),
                value("__TEMPLATE_protocol_scheme__", Json(inputs.use_https_scheme ? "https" : "http")),
                value("__TEMPLATE_invoke_key__", Json(std::string())),
            });
        if (!core)
            return core;
        auto event = event_initialization_script();
        if (!event)
            return event;
        // With freezing off, the placeholder is still listed but receives empty text.
        const std::string_view freeze = inputs.freeze_prototype ? scripts::freeze_prototype_js : std::string_view();

        return render(scripts::main_wrapper_js,
            {
                raw("__RAW_pattern_script__", *pattern),
                raw("__RAW_ipc_script__", *ipc),
                raw("__RAW_core_script__", *core),
                raw("__RAW_event_initialization_script__", *event),
                raw("__RAW_freeze_prototype__", freeze),
            });
    }

    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // expanded again: "aa" with "a" to "aa" finds 0, then 2, then nothing, giving "aaaa".
    void replace_all(std::string& text, std::string_view from, std::string_view to)
    {
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }

}

// The message-processing function is spliced in raw as code, while the OS name, channel command
// and key go in as JSON strings, so any key text ends up quoted.
Result<std::string> render_invoke_initialization_script(std::string_view os_name, std::string_view invoke_key)
{
    return render(scripts::ipc_transport_js,
        {
            raw("__RAW_process_ipc_message_fn__", scripts::process_ipc_message_js),
            value("__TEMPLATE_os_name__", Json(std::string(os_name))),
            value("__TEMPLATE_fetch_channel_data_command__", Json(std::string(fetch_channel_data_command))),
            value("__TEMPLATE_invoke_key__", Json(std::string(invoke_key))),
        });
}

// The push order is the order the page runs the scripts, so the transport and bridge exist before
// plugin and page scripts. Any rendering failure discards the partial list.
Result<std::vector<InitializationScript>> webview_initialization_scripts(const WebviewScriptInputs& inputs)
{
    std::vector<InitializationScript> list;
    // Four fixed scripts, at most one per plugin (scriptless plugins are skipped), the global API
    // and web view scripts, and one slot for the zoom script.
    list.reserve(
        4 + inputs.plugin_scripts.size() + inputs.global_api_scripts.size() + inputs.webview_scripts.size() + 1);

    list.push_back({ std::string(scripts::bootstrap_js), true });
    list.push_back({ std::string(inputs.invoke_initialization_script), true });

    auto metadata = metadata_script(inputs.window_label, inputs.webview_label);
    if (!metadata)
        return fail(metadata.error());
    list.push_back({ std::move(*metadata), true });

    auto main = main_script(inputs);
    if (!main)
        return fail(main.error());
    list.push_back({ std::move(*main), true });

    // Each plugin script gets its own function scope, so plugins cannot collide on names.
    for (const auto& plugin : inputs.plugin_scripts) {
        if (!plugin.script)
            continue;
        // Unlike the fixed scripts, a plugin script keeps its own main_frame_only flag.
        list.push_back({ "(function () { " + plugin.script->script + " })();", plugin.script->main_frame_only });
    }

    for (const auto& script : inputs.global_api_scripts)
        list.push_back({ script, true });

    // Web view scripts go in as given, flags included.
    for (const auto& script : inputs.webview_scripts)
        list.push_back(script);

    if (inputs.zoom_hotkeys) {
        auto zoom = render(scripts::zoom_js, { value("__TEMPLATE_os_name__", Json(std::string(inputs.os_name))) });
        if (!zoom)
            return fail(zoom.error());
        list.push_back({ std::move(*zoom), true });
    }
    return list;
}

std::string notification_plugin_script()
{
    // The notification template takes a bare JavaScript literal here, not a JSON value.
    std::string script(scripts::notification_plugin_js);
    // Every occurrence is replaced, not just the first.
    replace_all(script, "__TEMPLATE_windows__", "false");
    return script;
}

Result<std::string> path_plugin_script()
{
    return render(scripts::path_plugin_js,
        {
            value("__TEMPLATE_sep__", Json("/")),
            value("__TEMPLATE_delimiter__", Json(":")),
        });
}

// Two stages: the unregister function is rendered first with the listener table name inserted raw
// (a bare identifier, not a string), then spliced raw into the event plugin.
Result<std::string> event_plugin_script()
{
    auto unregister
        = render(scripts::unregister_listener_js, { raw("__RAW_listeners_object_name__", listeners_object_name) });
    if (!unregister)
        return unregister;
    return render(scripts::event_plugin_js, { raw("__RAW_unregister_listener_function__", *unregister) });
}

Result<std::string> window_plugin_script(std::string_view os_name)
{
    return render(scripts::window_plugin_js, { value("__TEMPLATE_os_name__", Json(std::string(os_name))) });
}

std::string webview_plugin_script() { return std::string(scripts::webview_plugin_js); }

namespace {

    // Validates without building a document: answers can be large, and only the verdict and the
    // reader's message are needed.
    struct JsonValidator {
        // Holds the reader's error text when parsing stops.
        std::string message;

        // Each value callback returns true to keep reading without storing anything.
        bool null() { return true; }
        bool boolean(bool) { return true; }
        bool number_integer(Json::number_integer_t) { return true; }
        bool number_unsigned(Json::number_unsigned_t) { return true; }
        bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
        bool string(Json::string_t&) { return true; }
        bool binary(Json::binary_t&) { return true; }
        bool start_object(std::size_t) { return true; }
        bool key(Json::string_t&) { return true; }
        bool end_object() { return true; }
        bool start_array(std::size_t) { return true; }
        bool end_array() { return true; }
        // Returning false makes sax_parse stop and report failure.
        bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error)
        {
            message = error.what();
            return false;
        }
    };

}

// Validates first, then chooses the form: an object of 20000 bytes with 10 backslashes or
// apostrophes gives 20000 + 10 + 14 = 20024, below the limit, so it goes through JSON.parse; a
// 500-byte object, or a 20000-byte string, stays a literal.
Result<std::string> callback_script(std::uint32_t id, std::string_view json_text)
{
    JsonValidator validator;
    bool valid = false;
    try {
        valid = Json::sax_parse(json_text, &validator);
    } catch (const std::exception& error) {
        // An exception from the reader is turned into the same JSON failure, with its message.
        validator.message = error.what();
    }
    if (!valid)
        return fail(Error::json(validator.message));

    std::string parse_expression;
    // Reaching front() requires a size above max_inline_json, so the text cannot be empty here.
    if (json_text.size() > max_inline_json && (json_text.front() == '{' || json_text.front() == '[')) {
        // Size of "JSON.parse('…')" with backslashes and apostrophes escaped, known before building it.
        const auto escapes
            = static_cast<std::size_t>(std::ranges::count_if(json_text, [](char c) { return c == '\\' || c == '\''; }));
        const std::size_t expression_size = json_text.size() + escapes + std::string_view("JSON.parse('')").size();
        if (expression_size < max_json_parse_expression)
            parse_expression = support::json_parse_expression_from_text(json_text);
    }
    // A JSON.parse expression is never empty, so an empty one means the literal form was chosen or
    // the size limit was hit.
    const std::string_view value = parse_expression.empty() ? json_text : std::string_view(parse_expression);

    constexpr std::string_view prefix = "window.__CORVANE_INTERNALS__.runCallback(";
    const auto decimal_id = std::to_string(id);
    std::string script;
    // Prefix, id digits, ", ", value and ")", so the appends do not reallocate: id 7 with "{}"
    // gives "window.__CORVANE_INTERNALS__.runCallback(7, {})".
    script.reserve(prefix.size() + decimal_id.size() + 2 + value.size() + 1);
    script.append(prefix).append(decimal_id).append(", ").append(value).append(")");
    return script;
}

}
