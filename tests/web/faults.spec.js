// What goes wrong, through the page: a question answered no, an upload with
// bad rows, the bureau gone in the middle of an exchange, and requests that
// the desk refuses (no token, another site's Origin, a rebound host name,
// a second operation while one runs).
const { test, expect, request } = require('@playwright/test');
const net = require('net');
const path = require('path');
const { execFile } = require('child_process');
const { startBureau, startDesk, stop, scratch, shot, build, setUpAgent } = require('./desk');

test.describe.configure({ mode: 'serial' });

let dir, bureau, desk, page;

test.beforeAll(async ({ browser }) => {
  dir = scratch('faults');
  bureau = await startBureau(path.join(dir, 'bureau'));
  desk = await startDesk(path.join(dir, 'data'), ['--question-timeout', '6']);
  page = await browser.newPage();
  await page.goto(desk.url);
  await setUpAgent(page.request, desk, bureau);
});

test.afterAll(async () => {
  await page?.close();
  await stop(desk?.proc);
  await stop(bureau?.proc);
});

test('a request without the token is refused, the page too', async () => {
  const stranger = await request.newContext();
  for (const p of ['/api/setup', '/api/companies', '/']) {
    const r = await stranger.get(desk.origin + p);
    expect(r.status(), p).toBe(401);
  }
  const wrong = await stranger.post(desk.origin + '/api/summary/create', { headers: { 'X-Zdgxhl-Token': 'f'.repeat(64) } });
  expect(wrong.status()).toBe(401);
  await stranger.dispose();
  const other = await page.context().browser().newPage();
  await other.goto(desk.origin + '/');
  await expect(other.locator('body')).toContainText('请打开 zdgxhl serve 启动时打印的完整地址');
  await other.close();
});

test('a second desk on the same port is refused, and the first keeps every connection', async () => {
  const other = scratch('second-desk');
  const env = { ...process.env, ZDGXHL_LIBRARY: path.join(build, 'src', 'libzdgxhl.so') };
  const zdgxhl = path.join(build, 'cli', 'zdgxhl');
  await new Promise((resolve) => execFile(zdgxhl, ['--data', path.join(other, 'data'), 'init'], { env }, resolve));
  const second = await new Promise((resolve) => execFile(zdgxhl,
    ['--data', path.join(other, 'data'), 'serve', '--port', String(desk.port)], { env, timeout: 20000 },
    (error, stdout, stderr) => resolve({ code: error ? error.code : 0, stderr })));
  expect(second.code).not.toBe(0);
  expect(second.stderr).toContain('(in use?)');
  for (let i = 0; i < 20; i++) expect((await page.request.get(desk.origin + '/api/status')).status()).toBe(200);
});

test('a request from another site or for another host name is refused', async () => {
  const token = { 'X-Zdgxhl-Token': desk.token };
  const foreign = await page.request.post(desk.origin + '/api/setup/period', {
    headers: { ...token, Origin: 'http://evil.example' }, form: { sdyf: '209901', kjyf: '209902' } });
  expect(foreign.status()).toBe(403);
  expect((await foreign.json()).errors[0].message).toBe('拒绝来自其他网站的请求');
  const rebound = await page.request.get(desk.origin + '/api/setup', { headers: { ...token, Host: `evil.example:${desk.port}` } });
  expect(rebound.status()).toBe(403);
  // The month was not changed by the refused request.
  const setup = await (await page.request.get(desk.origin + '/api/setup')).json();
  expect(setup.sdyf).toBe('201508');
});

test('an upload with bad rows shows the library row report and stores nothing', async () => {
  await page.locator('#tab-income').click();
  await page.locator('#import-file').setInputFiles(path.join(__dirname, 'fixtures', 'income_bad_rows.csv'));
  await expect(page.locator('#report')).toBeVisible();
  await expect(page.locator('#report')).toContainText('行:2 项目[收入额]不是数字，请检查');
  await expect(page.locator('#report')).toContainText('不存在纳税人识别号为[99999999999999999X]的企业');
  await expect(page.locator('#report')).toContainText('共读取[2]条信息，其中[0]条信息正确');
  await expect(page.locator('#import-preview')).toBeHidden();
  await shot(page, '20-import-bad-rows');
  await page.locator('#filter-income').getByRole('button', { name: '查询' }).click();
  await expect(page.locator('#table-income tbody tr')).toHaveText(['没有记录']);
});

test('an upload of hundreds of unknown companies shows the first hundred refusals and opens the whole report', async () => {
  const title = '上市公司纳税人识别号,上市公司名称,收入额,免税所得,准予扣除的捐赠额,备注,是否沪港通\n';
  let rows = '';
  for (let i = 1; i <= 500; i++) rows += `91310000X${10000000 + i},无名公司,1000,,,,否\n`;
  await page.locator('#import-file').setInputFiles({ name: 'unknown.csv', mimeType: 'text/csv', buffer: Buffer.from(title + rows) });
  await expect(page.locator('#report')).toContainText('共读取[500]条信息，其中[0]条信息正确');
  await expect(page.locator('#report')).toContainText('行:101 [上市公司信息登记]表中不存在纳税人识别号为[91310000X10000100]');
  await expect(page.locator('#report')).not.toContainText('行:102 ');
  await expect(page.locator('#messages')).toContainText('报告较长：还有 400 行的提示未在此列出');
  await expect(page.locator('#messages .err')).toHaveCount(101);  // 100 rows and "no income to store"
  const link = page.locator('#report-file');
  await expect(link).toBeVisible();
  await shot(page, '20b-import-long-report');
  const whole = await page.request.get(desk.origin + await link.getAttribute('href'));
  expect(whole.status()).toBe(200);
  expect(whole.headers()['content-type']).toContain('text/plain');
  expect(await whole.text()).toContain('行:501 [上市公司信息登记]表中不存在纳税人识别号为[91310000X10000500]');
});

test('an upload in an encoding that is neither UTF-8 nor GBK is refused with its cause in Chinese', async () => {
  const latin = Buffer.from('name,amount\r\nAcme,1000\r\nCaf\xE9 Soci\xE9t\xE9,2000\r\n', 'latin1');
  await page.locator('#import-file').setInputFiles({ name: 'latin.csv', mimeType: 'text/csv', buffer: latin });
  // The page is shared with the test before, whose refusals may still be listed until this upload's answer comes.
  const cause = '文件的编码无法识别：第3行的文字既不是 UTF-8 也不是 GBK 编码';
  await expect(page.locator('#messages .err', { hasText: cause })).toHaveCount(1);
  await expect(page.locator('#messages')).not.toContainText('cannot convert');
  await expect(page.locator('#import-preview')).toBeHidden();
});

test('a question answered no (Esc) stores nothing; while it waits, another operation is answered busy and the command finds the folder in use', async () => {
  await page.locator('#import-file').setInputFiles(path.join(__dirname, 'fixtures', 'income_good.csv'));
  await expect(page.locator('#import-preview')).toBeVisible();
  await page.locator('#btn-import-save').click();
  await expect(page.locator('#question')).toBeVisible();
  await shot(page, '21-question');
  const busy = await page.request.get(desk.origin + '/api/companies');
  expect(busy.status()).toBe(409);
  const b = await busy.json();
  expect(b.busy).toBe(true);
  expect(b.running).toBe('导入收入信息');
  // The command meanwhile finds the data folder in use by the desk's operation.
  const cmd = await new Promise((resolve) => execFile(path.join(build, 'cli', 'zdgxhl'),
    ['--data', path.join(dir, 'data'), '--yes', 'period', 'set', '--sdyf', '209901', '--kjyf', '209902'],
    { env: { ...process.env, ZDGXHL_LIBRARY: path.join(build, 'src', 'libzdgxhl.so') } },
    (error, stdout, stderr) => resolve({ code: error ? error.code : 0, stderr })));
  expect(cmd.code).toBe(1);
  expect(cmd.stderr).toContain('is in use by zdgxhl serve (导入收入信息)');
  // Esc, as in any dialog, is no.
  await page.keyboard.press('Escape');
  await expect(page.locator('#question')).toBeHidden();
  await expect(page.locator('#messages .err').first()).toBeVisible();
  await page.locator('#filter-income').getByRole('button', { name: '查询' }).click();
  await expect(page.locator('#table-income tbody tr')).toHaveText(['没有记录']);
});

test('a question nobody answers counts as no after the timeout', async () => {
  await page.locator('#import-file').setInputFiles(path.join(__dirname, 'fixtures', 'income_good.csv'));
  await expect(page.locator('#import-preview')).toBeVisible();
  await page.locator('#btn-import-save').click();
  await expect(page.locator('#question')).toBeVisible();
  // The desk started with --question-timeout 6.
  await expect(page.locator('#question')).toBeHidden({ timeout: 15_000 });
  await expect(page.locator('#messages')).toContainText('按“否”处理');
  await page.locator('#filter-income').getByRole('button', { name: '查询' }).click();
  await expect(page.locator('#table-income tbody tr')).toHaveText(['没有记录']);
  // Now stored, for the exchange below.
  await page.locator('#btn-import-save').click();
  await page.locator('#question-yes').click();
  await expect(page.locator('#table-income tbody tr', { hasText: '示例银行股份有限公司' })).toHaveCount(1);
});

async function bureauAt(url) {
  await page.locator('#tab-setup').click();
  const form = page.locator('#form-bureau');
  await form.locator('[name=bureau]').fill(url);
  await form.getByRole('button').click();
  await expect(page.locator('#messages')).toContainText('已保存');
}

test('the bureau stopped in the middle of the exchange: the page says so and the declaration can be sent again', async () => {
  // The bureau goes away; at its address now answers one that dies while it reads the request.
  await stop(bureau.proc);
  const cut = net.createServer((socket) => socket.once('data', () => socket.destroy()));
  await new Promise((resolve) => cut.listen(0, '127.0.0.1', resolve));
  try {
    await bureauAt(`http://127.0.0.1:${cut.address().port}`);
    await page.locator('#tab-declarations').click();
    const group = page.locator('#table-declarations tbody tr', { hasText: '黄浦区税务局' });
    await group.getByRole('button', { name: '申报' }).click();
    await expect(page.locator('#messages .err').first()).toBeVisible();
    await shot(page, '22-bureau-stopped');
    // The lock was taken back: still not declared, still to be declared.
    await expect(group).toContainText('未申报');
    await expect(group.getByRole('button', { name: '申报' })).toBeEnabled();
  } finally {
    await new Promise((resolve) => cut.close(resolve));
  }
  // The bureau back (its state kept), the declaration goes through.
  bureau = await startBureau(path.join(dir, 'bureau'));
  await bureauAt(bureau.url);
  await page.locator('#tab-declarations').click();
  const group = page.locator('#table-declarations tbody tr', { hasText: '黄浦区税务局' });
  await group.getByRole('button', { name: '申报' }).click();
  await expect(group).toContainText('申报处理中');
});

test('the same file imported twice: the second time its row is skipped, in the accountant\'s words', async () => {
  const good = path.join(__dirname, 'fixtures', 'income_good.csv');
  await page.locator('#tab-income').click();
  await page.locator('#import-file').setInputFiles(good);
  await expect(page.locator('#import-preview')).toBeVisible();
  await page.locator('#btn-import-save').click();
  await page.locator('#question-yes').click();
  await expect(page.locator('#messages')).toContainText('已保存 1 条');
  await page.locator('#import-file').setInputFiles(good);
  await expect(page.locator('#messages')).toContainText('跳过（本月已保存且尚未申报）：示例银行股份有限公司 201508 收入额 10000.00');
  await expect(page.locator('#messages')).toContainText('已保存 0 条，跳过 1 条（已保存或重复）');
  await expect(page.locator('#messages')).not.toContainText(/is stored|repeats|as already/);
  await expect(page.locator('#import-preview')).toBeHidden();
  await shot(page, '23-import-twice');
});
