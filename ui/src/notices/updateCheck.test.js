import { describe, expect, it } from "vitest";

import { findUpdate } from "./updateCheck.js";

function answering(status, body) {
  const calls = [];
  const fetchFn = async (url, init) => {
    calls.push([url, init]);
    if (status === "refused") throw new TypeError("Failed to fetch");
    return new Response(body, { status });
  };
  return { calls, fetchFn };
}

describe("findUpdate", () => {
  it.each([
    ["same version", 200, '{"version":"0.1.7"}', null],
    ["another version with url", 200, '{"version":"0.2.0","url":"https://brenwick.example/dl"}', "https://brenwick.example/dl"],
    ["another version without url", 200, '{"version":"0.2.0"}', "https://brenwick.example/en/pylonne/"],
    ["an empty url", 200, '{"version":"0.2.0","url":""}', "https://brenwick.example/en/pylonne/"],
    ["a lower version", 200, '{"version":"0.0.9"}', "https://brenwick.example/en/pylonne/"],
    ["no version", 200, '{"url":"x"}', null],
    ["an empty version", 200, '{"version":""}', null],
    ["a number version", 200, '{"version":2}', null],
    ["not JSON", 200, "<html>", null],
    ["JSON null", 200, "null", null],
    ["404", 404, '{"version":"9"}', null],
    ["500", 500, "", null],
    ["refused", "refused", "", null],
  ])("%s", async (_name, status, body, expected) => {
    const { calls, fetchFn } = answering(status, body);
    expect(await findUpdate("0.1.7", fetchFn)).toBe(expected);
    expect(calls).toEqual([["https://brenwick.example/pylonne/version.json", { cache: "no-store" }]]);
  });

  it("compares with the version the page holds, the placeholder before the native answer", async () => {
    const { fetchFn } = answering(200, '{"version":"0.1.7"}');
    expect(await findUpdate("0.1.0", fetchFn)).toBe("https://brenwick.example/en/pylonne/");
  });
});
