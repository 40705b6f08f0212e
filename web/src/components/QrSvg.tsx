// A QR code drawn as SVG: one path of unit squares, black on white.
import { useMemo } from 'preact/hooks';
import { encode } from 'uqr';

export interface QrSvgProps {
  text: string;
  /** Side in CSS pixels. */
  size: number;
}

/** The path of the dark modules, one unit square each, in module coordinates. */
export function qrPath(text: string): { modules: number; path: string } {
  const qr = encode(text, { ecc: 'M', border: 0 });
  let path = '';
  qr.data.forEach((row, y) =>
    row.forEach((dark, x) => {
      if (dark) path += `M${x} ${y}h1v1h-1z`;
    }),
  );
  return { modules: qr.size, path };
}

export function QrSvg({ text, size }: QrSvgProps) {
  const { modules, path } = useMemo(() => qrPath(text), [text]);
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      width={size}
      height={size}
      viewBox={`0 0 ${modules} ${modules}`}
      shape-rendering="crispEdges"
      role="img"
      aria-label={text}
      data-qr
    >
      <rect width={modules} height={modules} fill="#fff" />
      <path d={path} fill="#000" />
    </svg>
  );
}
