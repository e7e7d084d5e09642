// A whole month through the page, as the accountant does it: set-up, the
// companies, the income (imported and typed), the declarations and every
// feedback the bureau gives (refused, still processing, accepted with and
// without deduction, voided), an amendment, the summary data, the exports
// and prints, and the month-end view.
const { test, expect } = require('@playwright/test');
const path = require('path');
const { startBureau, startDesk, stop, scratch, shot } = require('./desk');

test.describe.configure({ mode: 'serial' });

let bureau, desk, page;

test.beforeAll(async ({ browser }) => {
  const dir = scratch('month');
  bureau = await startBureau(path.join(dir, 'bureau'));
  desk = await startDesk(path.join(dir, 'data'));
  page = await browser.newPage();
});

test.afterAll(async () => {
  await page?.close();
  await stop(desk?.proc);
  await stop(bureau?.proc);
});

const main = () => page.locator('#messages');

async function answer(text, yes) {
  const dlg = page.locator('#question');
  await expect(dlg).toBeVisible();
  await expect(page.locator('#question-text')).toHaveText(text);
  await page.locator(yes ? '#question-yes' : '#question-no').click();
  await expect(dlg).toBeHidden();
}

function row(table, text) {
  return page.locator(`${table} tbody tr`, { hasText: text });
}

test('set-up: the agent, the period and the registrations', async () => {
  await page.goto(desk.url);
  await expect(page).toHaveURL(/\/#setup$/);  // the token left the address
  await expect(page.locator('#firstrun')).toBeVisible();
  await shot(page, '01-first-run');
  const init = page.locator('#form-init');
  await init.locator('[name=nsrsbh]').fill('913100007777777771');
  await init.locator('[name=name]').fill('示例扣缴股份有限公司');
  await init.locator('[name=swjgdm]').fill('13100000000');
  await init.locator('[name=swjgmc]').fill('上海市税务局');
  await init.locator('[name=bureau]').fill(bureau.url);
  await init.getByRole('button', { name: '保存扣缴义务人' }).click();
  await expect(page.locator('#agent')).toContainText('示例扣缴股份有限公司');
  await expect(page.locator('#firstrun')).toBeHidden();

  const period = page.locator('#form-period');
  await period.locator('[name=sdyf]').fill('201508');
  await period.locator('[name=kjyf]').fill('201509');
  await period.getByRole('button').click();
  await expect(page.locator('#agent')).toContainText('所属月份 201508');

  const reg = page.locator('#form-registration');
  for (const [code, name, djxh, hgt] of [['13101000000', '黄浦区税务局', '10113101000000000001', false],
    ['13100000000', '上海市税务局', '10113100000000000009', true]]) {
    await reg.locator('[name=swjgdm]').fill(code);
    await reg.locator('[name=swjgmc]').fill(name);
    await reg.locator('[name=djxh]').fill(djxh);
    await reg.locator('[name=hgt]').setChecked(hgt);
    await reg.getByRole('button').click();
    await expect(row('#table-registrations', djxh)).toHaveCount(1);
  }
  await expect(row('#table-registrations', '10113100000000000009')).toContainText('是');
  await expect(page.locator('#password-state')).toHaveText('通道密码：默认');
  await shot(page, '02-setup');
});

test('companies: downloaded with a choice among two, added by hand, exported and printed', async () => {
  await page.locator('#tab-companies').click();
  const dl = page.locator('#form-company-download');
  await dl.locator('[name=nsrsbh]').fill('91310000600000000X');
  await dl.locator('[name=djxh]').fill('10113101000000600000');
  await dl.getByRole('button').click();
  const choose = page.locator('#choose');
  await expect(choose).toBeVisible();
  await expect(choose.locator('tbody tr')).toHaveCount(2);
  await shot(page, '03-company-choice');
  await choose.locator('tbody tr', { hasText: '黄浦区税务局' }).getByRole('button', { name: '选择' }).click();
  // The library asks before it stores the chosen one.
  await answer('您选择的单位为【示例银行股份有限公司】，主管税务机关为【黄浦区税务局】，是否继续？', true);
  await expect(row('#table-companies', '91310000600000000X')).toContainText('示例银行股份有限公司');

  const add = page.locator('#form-company-add');
  await add.locator('[name=nsrsbh]').fill('91440300708460000C');
  await add.locator('[name=name]').fill('示例控股有限公司');
  await add.locator('[name=swjgdm]').fill('13100000000');
  await add.locator('[name=swjgmc]').fill('上海市税务局');
  await add.locator('[name=hgt]').check();
  await add.getByRole('button').click();
  await expect(row('#table-companies', '示例控股有限公司')).toContainText('是');

  // The filter by company name.
  await page.locator('#filter-companies [name=name]').fill('控股');
  await page.locator('#filter-companies').getByRole('button', { name: '查询' }).click();
  await expect(page.locator('#table-companies tbody tr')).toHaveCount(1);
  await page.locator('#filter-companies [name=name]').fill('');
  await page.locator('#filter-companies').getByRole('button', { name: '查询' }).click();
  await expect(page.locator('#table-companies tbody tr')).toHaveCount(2);
  await shot(page, '04-companies');

  const [download] = await Promise.all([page.waitForEvent('download'), page.locator('#btn-company-export').click()]);
  expect(download.suggestedFilename()).toBe('上市公司.xlsx');
  const bytes = require('fs').readFileSync(await download.path());
  expect(bytes.subarray(0, 2).toString()).toBe('PK');

  await page.locator('#btn-company-print').click();
  const pdf = page.locator('#pdfs a');
  await expect(pdf).toHaveCount(1);
  const res = await page.request.get(desk.origin + (await pdf.getAttribute('href')));
  expect(res.headers()['content-type']).toBe('application/pdf');
  expect((await res.body()).subarray(0, 4).toString()).toBe('%PDF');
});

test('income: an upload previewed, then stored after the question; typed income and shareholders', async () => {
  await page.locator('#tab-income').click();
  await page.locator('#import-file').setInputFiles(path.join(__dirname, 'fixtures', 'income_good.csv'));
  await expect(page.locator('#import-preview')).toBeVisible();
  await expect(page.locator('#table-import tbody tr')).toHaveCount(1);
  await expect(page.locator('#table-income tbody tr')).toHaveText(['没有记录']);  // nothing stored by the preview
  await shot(page, '05-import-preview');
  await page.locator('#btn-import-save').click();
  await answer('保存导入的 1 条收入信息？', true);
  await expect(row('#table-income', '示例银行股份有限公司')).toContainText('10000.00');

  const add = page.locator('#form-income-add');
  await add.locator('[name=company]').selectOption({ label: '示例控股有限公司（91440300708460000C）' });
  await add.locator('[name=sre]').fill('20000');
  await add.getByRole('button').click();
  await expect(row('#table-income', '示例控股有限公司')).toContainText('20000.00');
  await expect(page.locator('#table-income tfoot')).toContainText('30000.00');

  // A typing mistake corrected before anything is declared.
  await row('#table-income', '示例控股有限公司').getByRole('button', { name: '修改' }).click();
  const edit = page.locator('#form-income-edit');
  await expect(edit.locator('[name=sre]')).toHaveValue('20000.00');
  await edit.locator('[name=sre]').fill('2000');
  await edit.getByRole('button', { name: '保存修改' }).click();
  await expect(row('#table-income', '示例控股有限公司')).toContainText('2000.00');
  await row('#table-income', '示例控股有限公司').getByRole('button', { name: '修改' }).click();
  await edit.locator('[name=sre]').fill('20000');
  await edit.locator('[name=bz]').fill('港股通分红');
  await edit.getByRole('button', { name: '保存修改' }).click();
  await expect(page.locator('#table-income tfoot')).toContainText('30000.00');

  await row('#table-income', '示例银行股份有限公司').getByRole('button', { name: '股东明细' }).click();
  const detail = page.locator('#form-detail');
  for (const [name, id, sre] of [['张三', '310101198001010011', '6000'], ['李四', '310101198502020022', '4000']]) {
    await detail.locator('[name=xm]').fill(name);
    await detail.locator('[name=zzlx]').fill('01');
    await detail.locator('[name=zzhm]').fill(id);
    await detail.locator('[name=sre]').fill(sre);
    await detail.getByRole('button').click();
    await expect(row('#table-details', name)).toHaveCount(1);
  }
  await expect(page.locator('#table-details tfoot')).toContainText('10000.00');
  await shot(page, '06-income');
});

test('declarations: submitted, refused, declared again, processing, accepted; voided and amended', async () => {
  await page.locator('#tab-declarations').click();
  const huangpu = () => row('#table-declarations', '黄浦区税务局');
  const shanghai = () => row('#table-declarations', '上海市税务局');
  await expect(page.locator('#table-declarations tbody tr')).toHaveCount(2);
  await expect(huangpu().getByRole('button', { name: '申报' })).toBeEnabled();
  await expect(huangpu().getByRole('button', { name: '作废' })).toBeDisabled();
  await expect(huangpu().getByRole('button', { name: '反馈' })).toBeDisabled();
  await shot(page, '07-declarations-temporary');

  await page.locator('#btn-declare-all').click();
  await expect(huangpu()).toContainText('申报处理中');
  await expect(huangpu().getByRole('button', { name: '申报' })).toBeDisabled();
  await expect(huangpu().getByRole('button', { name: '反馈' })).toBeEnabled();

  await page.locator('#btn-feedback-all').click();
  await expect(page.locator('#report')).toContainText('申报反馈信息');
  await expect(shanghai()).toContainText('申报成功,无需扣款');
  // The refused declaration's income is free again: a temporary group of 黄浦.
  await expect(huangpu().filter({ hasText: '是' }).last()).toContainText('未申报');
  await shot(page, '08-declarations-feedback');

  await huangpu().filter({ hasText: '未申报' }).getByRole('button', { name: '申报' }).click();
  await expect(huangpu().filter({ hasText: '申报处理中' })).toHaveCount(1);
  // The bureau is still working on it once, then accepts it and deducts the tax.
  await huangpu().filter({ hasText: '申报处理中' }).getByRole('button', { name: '反馈' }).click();
  await expect(page.locator('#report')).toBeVisible();
  await expect(huangpu().filter({ hasText: '申报处理中' })).toHaveCount(1);
  await huangpu().filter({ hasText: '申报处理中' }).getByRole('button', { name: '反馈' }).click();
  await expect(huangpu().filter({ hasText: '申报成功,扣款成功' })).toHaveCount(1);

  // The stock-connect declaration: voided (a question first), then amended and declared again.
  await expect(shanghai().getByRole('button', { name: '作废' })).toBeEnabled();
  await shanghai().getByRole('button', { name: '作废' }).click();
  await answer('作废 1 张已申报的申报表？', true);
  await expect(shanghai()).toContainText('作废处理中');
  await shanghai().getByRole('button', { name: '反馈' }).click();
  await expect(shanghai()).toContainText('申报成功,作废成功');
  await expect(shanghai().getByRole('button', { name: '更正' })).toBeEnabled();
  await shanghai().getByRole('button', { name: '更正' }).click();
  await expect(shanghai()).toContainText('未申报');
  await shanghai().getByRole('button', { name: '申报' }).click();
  await shanghai().getByRole('button', { name: '反馈' }).click();
  await expect(shanghai()).toContainText('申报成功');
  await shot(page, '09-declarations-done');

  // The documents sent and received, viewable; none outside their folders.
  await page.locator('#btn-documents').click();
  const docs = page.locator('#table-documents tbody tr');
  await expect(docs.first()).toBeVisible();
  const xml = page.locator('#table-documents a', { hasText: /\.xml$/ }).first();
  const res = await page.request.get(desk.origin + (await xml.getAttribute('href')));
  expect(res.status()).toBe(200);
  expect(await res.text()).toContain('<?xml');
  for (const bad of ['../zdgxhl.conf', '/etc/passwd', 'a/../../zdgxhl.conf']) {
    const r = await page.request.get(desk.origin + '/api/documents/file?' + new URLSearchParams({ folder: 'work', path: bad }));
    expect(r.status(), bad).toBe(404);
  }
  await shot(page, '12-documents');
});

test('summary data: downloaded, declared, feedback; exported and printed', async () => {
  await page.locator('#tab-summary').click();
  await page.locator('#btn-summary-download').click();
  await expect(row('#table-summary-items', 'HZ2015080001')).toContainText('30000.00');
  await page.locator('#btn-summary-create').click();
  await expect(page.locator('#table-summary-declarations tbody tr')).toHaveCount(1);
  const decl = page.locator('#table-summary-declarations tbody tr').first();
  await expect(decl.getByRole('button', { name: '申报' })).toBeEnabled();
  await page.locator('#btn-summary-declare-all').click();
  await expect(decl.getByRole('button', { name: '反馈' })).toBeEnabled();
  await page.locator('#btn-summary-feedback-all').click();
  await expect(decl).toContainText('申报成功');
  await shot(page, '10-summary-data');
  const [download] = await Promise.all([page.waitForEvent('download'), page.locator('#btn-summary-export').click()]);
  expect(download.suggestedFilename()).toBe('汇总数据.xlsx');
  await page.locator('#btn-summary-print').click();
  await expect(page.locator('#pdfs a')).toHaveCount(1);
});

test('month end: every tax authority with its state and next step', async () => {
  await page.locator('#tab-monthend').click();
  const huangpu = row('#table-monthend', '黄浦区税务局');
  await expect(huangpu).toHaveCount(1);
  await expect(huangpu).toContainText('本月已完成');
  await expect(row('#table-monthend', '上海市税务局（沪港通）')).toHaveCount(1);
  await shot(page, '11-month-end');
  // Printable: the print stylesheet leaves the table.
  await page.emulateMedia({ media: 'print' });
  await expect(page.locator('#tabs')).toBeHidden();
  await expect(page.locator('#table-monthend')).toBeVisible();
  await page.emulateMedia({ media: 'screen' });
});
