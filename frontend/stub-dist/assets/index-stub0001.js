// Placeholder entry chunk, committed until the web front end is built here.
// It names its window and nothing else.
const root = document.getElementById("root");
if (root) {
  const label = (window.__QUILLORY_WINDOW_LABEL__ ?? "main").toString();
  const notice = document.createElement("p");
  notice.className = "stub-notice";
  notice.textContent = `Quillory Dozovoza (${label}): the front end is not built into this program yet.`;
  root.appendChild(notice);
}
