// A recording file's path as an address a media element may load. Where
// the host names a media route (the desktop host's loopback media server,
// the test bridge's own origin), media goes there with its per-run token in
// the query string, as a media element cannot send headers: WebKitGTK's
// media engine plays no address of a custom scheme. Otherwise the file is
// named by the shell's "asset" scheme. The host checks the path against its
// media scope either way.

import { hostInfo, type MediaRoute } from "./bridge";

export function assetUrl(path: string, media: MediaRoute | null | undefined = hostInfo().media): string {
  const encoded = path
    .split("/")
    .map((part) => encodeURIComponent(part))
    .join("/");
  const absolute = encoded.startsWith("/") ? encoded : `/${encoded}`;
  if (media) return `${media.origin}/asset${absolute}?token=${encodeURIComponent(media.token)}`;
  return `asset://localhost${absolute}`;
}
