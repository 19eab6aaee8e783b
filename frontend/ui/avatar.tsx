import { cn } from "./cn";

export interface AvatarProps {
  name: string;
  imageUrl?: string | null;
  size?: number;
  kind?: "person" | "company";
  variant?: "framed" | "disc";
  title?: string;
  decorative?: boolean;
}

/** First letters of the first two words ("disc": of the first word), or "?". */
export function avatarInitials(name: string, variant: "framed" | "disc" = "framed"): string {
  const words = name.trim().split(/\s+/).filter((w) => w.length > 0);
  if (words.length === 0) return "?";
  const take = variant === "disc" ? 1 : 2;
  return words
    .slice(0, take)
    .map((w) => Array.from(w)[0] ?? "")
    .join("")
    .toUpperCase();
}

export function avatarTextSize(size: number, variant: "framed" | "disc"): number {
  if (variant === "disc") return 8;
  if (size >= 56) return 24;
  if (size <= 24) return 11;
  if (size <= 28) return 12;
  return 14;
}

function companyRadius(size: number): string {
  if (size >= 56) return "20px";
  if (size <= 28) return "8px";
  return "12px";
}

export function Avatar({ name, imageUrl, size = 36, kind = "person", variant = "framed", title, decorative = false }: AvatarProps) {
  const radius = kind === "person" ? "9999px" : companyRadius(size);
  const style = { width: size, height: size, borderRadius: radius };
  if (imageUrl) {
    const alt = decorative ? "" : kind === "company" ? `${name} logo` : `${name} profile photo`;
    return <img src={imageUrl} alt={alt} loading="lazy" title={title} style={style} className="object-cover" />;
  }
  return (
    <span
      title={title}
      aria-hidden={decorative || undefined}
      style={{ ...style, fontSize: avatarTextSize(size, variant) }}
      className={cn(
        "inline-flex shrink-0 items-center justify-center bg-[var(--ql-surface-hover-strong)] font-medium text-[var(--ql-fg-primary)]",
        variant === "framed" && "border border-[var(--ql-border-subtle)]",
      )}
    >
      {avatarInitials(name, variant)}
    </span>
  );
}
