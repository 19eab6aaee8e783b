// A recording file's path as a URL the web view may load: the desktop host
// serves recording media under its "asset" scheme, the loopback test bridge
// under "/asset" on its own origin. The host checks the path against its
// media scope either way. The bridge also wants its per-run token, which a
// media element cannot send as a header, so it rides in the query string as
// it does in the page's own address.

export function assetUrl(path: string, location: Pick<Location, "protocol" | "search"> = window.location): string {
  const encoded = path
    .split("/")
    .map((part) => encodeURIComponent(part))
    .join("/");
  const absolute = encoded.startsWith("/") ? encoded : `/${encoded}`;
  if (location.protocol === "http:" || location.protocol === "https:") {
    const token = new URLSearchParams(location.search).get("token");
    return token ? `/asset${absolute}?token=${encodeURIComponent(token)}` : `/asset${absolute}`;
  }
  return `asset://localhost${absolute}`;
}
