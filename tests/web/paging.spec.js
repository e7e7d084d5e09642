// A long month's list a page at a time: the desk answers one page with the
// count and the totals of the whole list, and the page turns pages.
const { test, expect } = require('@playwright/test');
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { startBureau, startDesk, stop, scratch, shot, build, setUpAgent } = require('./desk');

test.describe.configure({ mode: 'serial' });

const ROWS = 237;
let dir, bureau, desk, page;

// A GBK spreadsheet of ROWS incomes of one company, amounts 1000.01 + i, made
// from the one-row fixture (its ASCII commas split the GBK fields safely).
function bigCsv(file) {
  const src = fs.readFileSync(path.join(__dirname, 'fixtures', 'income_good.csv'));
  const nl = src.indexOf(0x0a);
  const header = src.subarray(0, nl + 1);
  const row = src.subarray(nl + 1).toString('latin1').replace(/\r?\n$/, '').split(',');
  const lines = [];
  for (let i = 0; i < ROWS; i++) {
    row[2] = (1000.01 + i).toFixed(2);
    lines.push(Buffer.from(row.join(',') + '\r\n', 'latin1'));
  }
  fs.writeFileSync(file, Buffer.concat([header, ...lines]));
}

test.beforeAll(async ({ browser }) => {
  dir = scratch('paging');
  bureau = await startBureau(path.join(dir, 'bureau'));
  desk = await startDesk(path.join(dir, 'data'));
  page = await browser.newPage();
  await page.goto(desk.url);
  await setUpAgent(page.request, desk, bureau);
  // The rows stored by the command beside the desk (the folder's lock is shared).
  const csv = path.join(dir, 'big.csv');
  bigCsv(csv);
  execFileSync(path.join(build, 'cli', 'zdgxhl'), ['--data', path.join(dir, 'data'), '--yes', 'income', 'import', '--append', csv],
    { env: { ...process.env, ZDGXHL_LIBRARY: path.join(build, 'src', 'libzdgxhl.so') }, stdio: 'pipe' });
});

test.afterAll(async () => {
  await page?.close();
  await stop(desk?.proc);
  await stop(bureau?.proc);
});

// The sum of the amounts 1000.01 + i of rows [0, n).
const sum = (n) => (n * 1000.01 + (n * (n - 1)) / 2).toFixed(2);

test('the API answers one page with the count and the totals of all the rows', async () => {
  const cases = [
    { offset: 0, limit: 100, rows: 100 },
    { offset: 200, limit: 100, rows: ROWS - 200 },
    { offset: ROWS, limit: 10, rows: 0 },
  ];
  for (const c of cases) {
    const r = await page.request.get(`${desk.origin}/api/income?offset=${c.offset}&limit=${c.limit}`);
    expect(r.status()).toBe(200);
    const j = await r.json();
    expect(j.total, JSON.stringify(c)).toBe(ROWS);
    expect(j.summaries.length, JSON.stringify(c)).toBe(c.rows);
    expect(j.totals.SRE.toFixed(2)).toBe(sum(ROWS));
  }
  // Without paging the whole list, as scripts had it before.
  const all = await (await page.request.get(`${desk.origin}/api/income`)).json();
  expect(all.summaries.length).toBe(ROWS);
  expect(all.total).toBeUndefined();
  for (const bad of ['offset=-1', 'limit=0', 'limit=x'])
    expect((await page.request.get(`${desk.origin}/api/income?${bad}`)).status(), bad).toBe(400);
});

test('the page shows a page of rows, the totals of all, and turns pages', async () => {
  await page.reload();
  await page.locator('#tabs button[data-view=income]').click();
  const rows = page.locator('#table-income tbody tr');
  await page.locator('#page-income-size').selectOption('20');
  await expect(page.locator('#page-income-text')).toHaveText(`第 1–20 条，共 ${ROWS} 条（第 1/12 页）`);
  await expect(rows).toHaveCount(20);
  await expect(page.locator('#btn-page-prev')).toBeDisabled();
  // The totals row is the whole month's, not the page's.
  await expect(page.locator('#table-income tfoot tr')).toContainText(sum(ROWS));
  await expect(page.locator('#table-income tfoot tr')).toContainText('合计（全部）');
  await page.locator('#btn-page-next').click();
  await expect(page.locator('#page-income-text')).toHaveText(`第 21–40 条，共 ${ROWS} 条（第 2/12 页）`);
  await expect(rows).toHaveCount(20);
  await page.locator('#btn-page-last').click();
  await expect(page.locator('#page-income-text')).toHaveText(`第 221–${ROWS} 条，共 ${ROWS} 条（第 12/12 页）`);
  await expect(rows).toHaveCount(ROWS - 220);
  await expect(page.locator('#btn-page-next')).toBeDisabled();
  await shot(page, 'income-paged');
  // Every amount of the last page is one of the last rows'.
  const amounts = await page.locator('#table-income tbody tr td:nth-child(6)').allTextContents();
  expect(amounts.map(Number).every((a) => a >= 1000.01 + 220)).toBe(true);
  await page.locator('#btn-page-first').click();
  await expect(page.locator('#page-income-text')).toHaveText(`第 1–20 条，共 ${ROWS} 条（第 1/12 页）`);
});
