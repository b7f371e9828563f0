// Demo gateway page: shows, through the bridge, that QDX Desktop answers the page.
"use strict";

const show = (id, text, kind) => {
    const cell = document.getElementById(id);
    cell.textContent = text;
    cell.className = kind || "";
};

const bridge = window.__CORVANE_INTERNALS__;

async function main() {
    if (!bridge || typeof bridge.invoke !== "function") {
        show("bridge", "not available (open this page in QDX Desktop)", "error");
        return;
    }
    show("bridge", "connected", "ok");
    const call = (cmd, args) => bridge.invoke(cmd, args);
    try {
        const [name, version] = await Promise.all([call("plugin:app|name"), call("plugin:app|version")]);
        show("app", `${name} ${version}`);
    } catch (error) {
        show("app", String(error), "error");
    }
    try {
        show("framework", `Corvane ${await call("plugin:app|corvane_version")}`);
    } catch (error) {
        show("framework", String(error), "error");
    }
    try {
        // "app" from a build tree; "deb" once installed from the Debian package.
        show("bundle-type", await call("plugin:app|bundle_type"));
    } catch (error) {
        show("bundle-type", String(error), "error");
    }

    const showSize = async () => {
        try {
            const size = await call("plugin:window|inner_size", { label: "main" });
            show("size", `${size.width} × ${size.height} px`);
        } catch (error) {
            show("size", String(error), "error");
        }
    };
    await showSize();

    const listen = (event, handler) =>
        call("plugin:event|listen", { event, target: { kind: "Any" }, handler: bridge.transformCallback(handler) });
    listen("corvane://resize", showSize).catch(() => {});
    listen("deep-link://new-url", (event) => show("deep-link", JSON.stringify(event.payload))).catch(() => {});

    // Shows what became of the attempt: the permission answer, then "sent" or the error.
    document.getElementById("notify").addEventListener("click", async () => {
        const state = document.getElementById("notify-state");
        try {
            if (typeof Notification === "undefined") {
                state.textContent = "no Notification interface in this page";
                return;
            }
            const permission =
                Notification.permission === "granted" ? "granted" : await Notification.requestPermission();
            if (permission !== "granted") {
                state.textContent = `permission ${permission}`;
                return;
            }
            new Notification("QDX WA Gateway", { body: "A notification from the demo gateway page." });
            state.textContent = "sent";
        } catch (error) {
            state.textContent = String(error);
        }
    });
}

main();
