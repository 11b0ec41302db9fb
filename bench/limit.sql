-- The limit: each step of the run as one hand-written, set-based request, sent to the same
-- server on the same data (bench/run --limit). Nothing travels to the client but the
-- request and its row counts: no captions, no lists, no chunks. Each "-- step NAME" line
-- starts a step; a step's requests are its batches, separated by lines holding only GO,
-- and its time is theirs together; "-- include NAME" adds the batches of step NAME.
-- riapertura-bench-generate --limit fills in the named values (databases, files, years,
-- the moment); the counts and sums the run leaves are then compared with the program's.

-- step backup
BACKUP DATABASE [$(CLOSING)] TO DISK = N'$(BACKUP_FILE)' WITH INIT, FORMAT
GO

-- step restore
RESTORE DATABASE [$(NEW)] FROM DISK = N'$(BACKUP_FILE)' WITH FILE = 1,
    MOVE N'$(DATA_LOGICAL)' TO N'$(DATA_FILE)', MOVE N'$(LOG_LOGICAL)' TO N'$(LOG_FILE)'
GO

-- step stock_recomputation
-- Every article's five deposits from its movements, in one pass over them. Giacenza1 and
-- Giacenza2 of every row start from 0; every article but a Null code is written, by its
-- code as stored, and of the rows sharing a code only the first. (Two statements: the
-- stand-in takes UPDATE ... FROM ... LEFT JOIN as an inner join, so the reset of the rows
-- that find nothing cannot ride in the same UPDATE.)
USE [$(NEW)];
UPDATE ANAG_ART SET Giacenza1 = 0, Giacenza2 = 0;
UPDATE ANAG_ART SET Giacenza1 = ISNULL(t.q1, 0), Giacenza2 = ISNULL(t.q2, 0),
    Giacenza3 = ISNULL(t.q3, 0), Giacenza4 = ISNULL(t.q4, 0), Giacenza5 = ISNULL(t.q5, 0)
FROM ANAG_ART
JOIN (SELECT f.id, s.q1, s.q2, s.q3, s.q4, s.q5
      FROM (SELECT MIN(a.ID_Articolo) AS id, a.CodArt AS code FROM ANAG_ART a
            WHERE a.CodArt IS NOT NULL
            GROUP BY a.CodArt) f
      LEFT JOIN (SELECT m.CodArt AS code,
                        SUM(CASE WHEN m.Dep = '01' THEN m.Qta END) AS q1,
                        SUM(CASE WHEN m.Dep = '02' THEN m.Qta END) AS q2,
                        SUM(CASE WHEN m.Dep = '03' THEN m.Qta END) AS q3,
                        SUM(CASE WHEN m.Dep = '04' THEN m.Qta END) AS q4,
                        SUM(CASE WHEN m.Dep = '05' THEN m.Qta END) AS q5
                 FROM MOV_MAG m WHERE m.Dep IN ('01', '02', '03', '04', '05')
                 GROUP BY m.CodArt) s ON s.code = f.code) t ON t.id = ANAG_ART.ID_Articolo
GO

-- step archive_initialisation
-- The movement archives, the blocked articles, the old due dates and the document tables
-- of the active causals (FATTURE and DDT; ORDINE_CLIENTE is kept) emptied, and the 33
-- counters reset, all or nothing.
USE [$(NEW)];
SET XACT_ABORT ON;
BEGIN TRANSACTION;
DELETE FROM MOV_MAG;
DELETE FROM MOV_CONT;
DELETE FROM MOV_IVA;
DELETE FROM MOV_PROVV;
DELETE FROM MOV_TRASP;
DELETE FROM ANAG_ART WHERE ArticoloBloccato = -1;
DELETE FROM SCADENZIARIO WHERE scadenza < '$(CLOSING_YEAR)1231';
DELETE FROM T_FATTURE;
DELETE FROM C_FATTURE;
DELETE FROM T_DDT;
DELETE FROM C_DDT;
UPDATE TOP (1) CONTATORI SET Progr_Fatture = 0, Progr_ddt = 0, Progr_OrdFor = 0,
    Progr_Carico_Merce = 0, Progr_Preventivo = 0, Progr_Bolla = 0, Progr_1 = 0, Progr_2 = 0,
    Progr_3 = 0, Progr_4 = 0, Progr_5 = 0, Progr_6 = 0, Progr_7 = 0, Progr_8 = 0, Progr_9 = 0,
    Progr_10 = 0, Progr_11 = 0, Progr_12 = 0, Progr_13 = 0, Progr_14 = 0, Progr_15 = 0,
    Progr_16 = 0, Progr_17 = 0, Progr_18 = 0, Progr_19 = 0, Progr_20 = 0, Codice_Libero = 0,
    Contatore_Corpo_Documenti = 0, Progr_Mov_Mag = 0, Progr_Mov_Cont = 0, Progr_Mov_Provv = 0,
    Progr_Mov_Trasp = 0, Progr_Mov_Iva = 0;
COMMIT TRANSACTION;
SET XACT_ABORT OFF;
GO

-- step opening_stock
-- One load of the stored stock of deposits 01 and 02 of every closing-year article that
-- has one, numbered from the counter, then the new year's stock recomputed from those
-- movements as above.
USE [$(NEW)];
SET XACT_ABORT ON;
BEGIN TRANSACTION;
DECLARE @first bigint;
SELECT TOP 1 @first = ISNULL(Progr_Mov_Mag, 0) FROM CONTATORI;
INSERT INTO MOV_MAG (Progr_Mov_Mag, DataMov, DEP, Carico_Scarico, DescrMov, oRAMov, TipoMov,
    CodCliFor, TipoCliFor, TipoDoc, DataDoc, CodArt, CodIva, CostoMedio, CostoUltimo,
    CostoStandard, Qta, NumDoc, Omaggio, Art_Componente_Distinta_Base)
SELECT @first + ROW_NUMBER() OVER (ORDER BY a.ID_Articolo, d.n) - 1, '$(NEW_YEAR)0101', d.dep,
    'C', 'RIPORTO DA ESERCIZIO PRECEDENTE', '$(TIME_OF_DAY)', 'RIAPERTURA', 'TARVIN', 'F',
    'RIAPERTURA', '$(NEW_YEAR)0101', a.CodArt, a.CodIva, a.CostoMedio, a.CostoUltimo,
    a.CostoStandard, CASE d.n WHEN 1 THEN a.Giacenza1 ELSE a.Giacenza2 END, '0', 0, 0
FROM [$(CLOSING)].dbo.ANAG_ART a
CROSS JOIN (SELECT 1 AS n, '01' AS dep UNION ALL SELECT 2, '02') d
WHERE CASE d.n WHEN 1 THEN a.Giacenza1 ELSE a.Giacenza2 END <> 0;
UPDATE TOP (1) CONTATORI SET Progr_Mov_Mag = @first + @@ROWCOUNT;
COMMIT TRANSACTION;
SET XACT_ABORT OFF;
GO
-- include stock_recomputation

-- step accounting_copy
-- Every closing-year accounting movement the writer takes (no key value made of
-- blanks), numbered from the counter with its key rebuilt, its description and kind
-- upper-cased and trimmed, its amounts of 0 left to the defaults; then the counter.
USE [$(NEW)];
SET XACT_ABORT ON;
BEGIN TRANSACTION;
DECLARE @last bigint;
SELECT TOP 1 @last = ISNULL(Progr_Mov_Cont, 0) FROM CONTATORI;
INSERT INTO MOV_CONT (Progr_Mov_Cont, ID_Mov_Cont, Data_Mov_Cont, DESCRIZIONE_OPERAZIONE,
    Tipo_Mov, Tipo_Documento, Numero_documento, UltimoAggiornamento, tipoclifor, CodCliFor,
    CodAgente, ID_Generico, Sezione, Imponibile_Mov_Cont, Imposta_Mov_Cont, Totale_Mov_Cont,
    Dep, Giorni_Scadenza, ID_PArtita, Stato_PArtita, Cod_Cantiere, Cod_SubCantiere, [User])
SELECT @last + ROW_NUMBER() OVER (ORDER BY (SELECT NULL)),
    CONCAT(RIGHT(CONCAT('000', YEAR(m.Data_Mov_Cont)), 4), '*', LTRIM(RTRIM(m.TipoCliFor)), '*',
           m.CodCliFor, '*', LTRIM(RTRIM(m.Tipo_Documento)), '*', LTRIM(RTRIM(m.Numero_Documento))),
    DATEADD(day, DATEDIFF(day, 0, m.Data_Mov_Cont), 0),
    LTRIM(RTRIM(UPPER(LEFT(m.Descrizione_Operazione, 254)))), LTRIM(RTRIM(UPPER(m.Tipo_Mov))),
    m.Tipo_Documento, m.Numero_Documento, '$(NOW)', m.TipoCliFor, m.CodCliFor, m.CodAgente,
    m.ID_Generico, m.Sezione,
    CASE WHEN m.Imponibile_Mov_Cont <> 0 THEN m.Imponibile_Mov_Cont ELSE 0 END,
    CASE WHEN m.Imposta_Mov_Cont <> 0 THEN m.Imposta_Mov_Cont ELSE 0 END,
    CASE WHEN m.Totale_Mov_Cont <> 0 THEN m.Totale_Mov_Cont ELSE 0 END,
    m.Dep, ISNULL(m.Giorni_Scadenza, 0), m.ID_PArtita, m.Stato_Partita, 0, 0, 'Operatore'
FROM [$(CLOSING)].dbo.MOV_CONT m
WHERE NOT (m.Tipo_Documento = N'' OR m.TipoCliFor = N'' OR m.CodCliFor = N''
           OR m.Numero_Documento = N'');
UPDATE TOP (1) CONTATORI SET Progr_Mov_Cont = @last + @@ROWCOUNT;
COMMIT TRANSACTION;
SET XACT_ABORT OFF;
GO
