// The desk in Chromium (Debian's package; Playwright's own browser download
// is not used). Each test file starts its own bureau simulator and desk on
// loopback (see desk.js).
const { defineConfig } = require('@playwright/test');

module.exports = defineConfig({
  testDir: '.',
  testMatch: '*.spec.js',
  timeout: 120_000,
  expect: { timeout: 20_000 },
  workers: 2,
  retries: 0,
  reporter: [['list']],
  outputDir: process.env.ZDGXHL_WEB_ARTIFACTS || 'artifacts/results',
  use: {
    viewport: { width: 1366, height: 768 },
    locale: 'zh-CN',
    launchOptions: { executablePath: process.env.CHROMIUM || '/usr/bin/chromium' },
    trace: 'retain-on-failure',
    screenshot: 'only-on-failure',
  },
});
