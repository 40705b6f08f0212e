// Stand-in page for builds made without the page build (core-only builds).
const root = document.getElementById("root");
if (root) root.textContent = "Uruchamianie…";
export const modules = [() => import("./index-notification.js"), () => import("./index-autostart.js")];
