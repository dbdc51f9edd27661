// The divisions' pictures: square drawings on a 64 by 64 grid, carried as
// data addresses so the page needs no image files.

function tile(top: string, bottom: string, drawing: string): string {
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">` +
    `<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1">` +
    `<stop offset="0" stop-color="${top}"/><stop offset="1" stop-color="${bottom}"/>` +
    `</linearGradient></defs>` +
    `<rect width="64" height="64" rx="14" fill="url(#g)"/>` +
    drawing +
    `</svg>`;
  return `data:image/svg+xml,${encodeURIComponent(svg)}`;
}

// A machined block: an isometric cube with a bore through its top face.
export const fabricationMark = tile(
  "#f28a4e",
  "#d8531d",
  `<path d="M32 13 49 23 32 33 15 23Z" fill="#fff"/>` +
    `<path d="M15 23 32 33V52L15 42Z" fill="#fff" fill-opacity=".78"/>` +
    `<path d="M49 23 32 33V52L49 42Z" fill="#fff" fill-opacity=".52"/>` +
    `<ellipse cx="32" cy="23" rx="6" ry="3.5" fill="#d8531d" fill-opacity=".85"/>`,
);

// Two buildings of different heights with their floor lines, on a ground line.
export const constructionMark = tile(
  "#4a8bd0",
  "#24579a",
  `<path d="M16 50V19l14-6v37Z" fill="#fff"/>` +
    `<path d="M33 50V27h15v23Z" fill="#fff" fill-opacity=".72"/>` +
    `<path d="M19 25h8M19 31h8M19 37h8M19 43h8M36 33h9M36 39h9M36 45h9" ` +
    `stroke="#2f66ab" stroke-width="2" stroke-linecap="round"/>` +
    `<path d="M11 51h42" stroke="#fff" stroke-width="3" stroke-linecap="round"/>`,
);

// An arm on a base: two segments, three joints and a gripper.
export const roboticsMark = tile(
  "#35a898",
  "#1b6c62",
  `<path d="M15 51h20l-3-6H18Z" fill="#fff"/>` +
    `<path d="M25 43 29 24 45 30" fill="none" stroke="#fff" stroke-width="5" ` +
    `stroke-linecap="round" stroke-linejoin="round"/>` +
    `<path d="M46 31 51 26M46 31 50 37" fill="none" stroke="#fff" stroke-width="3" ` +
    `stroke-linecap="round"/>` +
    `<circle cx="25" cy="43" r="4.5" fill="#fff"/><circle cx="25" cy="43" r="1.8" fill="#1f7368"/>` +
    `<circle cx="29" cy="24" r="4.5" fill="#fff"/><circle cx="29" cy="24" r="1.8" fill="#1f7368"/>`,
);
