import { describe, expect, it } from "vitest";
import { formatMegabytes } from "../src/format.ts";

describe("formatMegabytes", () => {
  it.each([
    [0, "0.0 MB"],
    [512, "0.0 MB"],
    [49_999, "0.0 MB"],
    [50_000, "0.1 MB"],
    [1_040_000, "1.0 MB"],
    [2_080_000, "2.1 MB"],
    [1_250_000, "1.3 MB"], // exactly halfway: up
    [1_350_000, "1.4 MB"], // the double lies just above 1.35
    [1_450_000, "1.4 MB"], // the double lies just below 1.45
    [999_999, "1.0 MB"],
    [123_456_789, "123.5 MB"],
    [1_000_000_000, "1000.0 MB"],
    [1_073_741_824, "1073.7 MB"],
  ])("%d bytes read %s", (bytes, text) => {
    expect(formatMegabytes(bytes)).toBe(text);
  });
});
