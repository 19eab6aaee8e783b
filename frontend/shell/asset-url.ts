// A recording file's path as a URL the web view may load: the desktop host
// serves recording media under its "asset" scheme, the loopback test bridge
// under "/asset" on its own origin. The host checks the path against its
// media scope either way.

export function assetUrl(path: string, location: Pick<Location, "protocol"> = window.location): string {
  const encoded = path
    .split("/")
    .map((part) => encodeURIComponent(part))
    .join("/");
  const absolute = encoded.startsWith("/") ? encoded : `/${encoded}`;
  if (location.protocol === "http:" || location.protocol === "https:") return `/asset${absolute}`;
  return `asset://localhost${absolute}`;
}
