-- The company tables of one accounting year, as the accounting product creates them.
-- Loaded into a freshly created company database, after USE.
-- Amounts are money, quantities and stock float, dates datetime; flags follow the
-- product's habit of -1 for "set" (ArticoloBloccato) and bit where the product asks a
-- yes/no question (Attivata).

CREATE TABLE AZIENDE (
  ID_Azienda nvarchar(20) NOT NULL PRIMARY KEY,
  Ragione_Sociale1 nvarchar(100) NULL,
  Ragione_Sociale2 nvarchar(100) NULL,
  Partita_Iva nvarchar(11) NULL,
  Codice_Fiscale nvarchar(16) NULL,
  Indirizzo nvarchar(100) NULL,
  CAP nvarchar(5) NULL,
  Citta nvarchar(60) NULL,
  Provincia nvarchar(2) NULL,
  Attivata bit NOT NULL DEFAULT 0
)
GO

CREATE TABLE ANAG_ART (
  ID_Articolo int IDENTITY(1,1) NOT NULL PRIMARY KEY,
  CodArt nvarchar(30) NULL,
  DescrArt nvarchar(120) NULL,
  UM nvarchar(5) NULL,
  CodFamiglia nvarchar(10) NULL,
  CodIva nvarchar(6) NULL,
  CostoStandard money NOT NULL DEFAULT 0,
  CostoMedio money NOT NULL DEFAULT 0,
  CostoUltimo money NOT NULL DEFAULT 0,
  PrezzoVendita1 money NOT NULL DEFAULT 0,
  Giacenza1 float NULL DEFAULT 0,
  Giacenza2 float NULL DEFAULT 0,
  Giacenza3 float NULL DEFAULT 0,
  Giacenza4 float NULL DEFAULT 0,
  Giacenza5 float NULL DEFAULT 0,
  ScortaMinima float NOT NULL DEFAULT 0,
  ArticoloBloccato smallint NOT NULL DEFAULT 0,
  DataInserimento datetime NULL
)
GO
CREATE INDEX IX_ANAG_ART_CodArt ON ANAG_ART (CodArt)
GO

CREATE TABLE MOV_MAG (
  Progr_Mov_Mag int NOT NULL PRIMARY KEY,
  DataMov datetime NULL,
  oRAMov datetime NULL,
  DEP nvarchar(2) NULL,
  Carico_Scarico nchar(1) NULL,
  TipoMov nvarchar(20) NULL,
  DescrMov nvarchar(100) NULL,
  TipoCliFor nchar(1) NULL,
  CodCliFor nvarchar(20) NULL,
  TipoDoc nvarchar(20) NULL,
  NumDoc nvarchar(20) NULL,
  DataDoc datetime NULL,
  CodArt nvarchar(30) NULL,
  CodIva nvarchar(6) NULL,
  CostoStandard money NOT NULL DEFAULT 0,
  CostoMedio money NOT NULL DEFAULT 0,
  CostoUltimo money NOT NULL DEFAULT 0,
  Prezzo money NOT NULL DEFAULT 0,
  Qta float NULL DEFAULT 0,
  Omaggio smallint NOT NULL DEFAULT 0,
  Art_Componente_Distinta_Base smallint NOT NULL DEFAULT 0
)
GO
CREATE INDEX IX_MOV_MAG_CodArt_DEP ON MOV_MAG (CodArt, DEP)
GO
CREATE INDEX IX_MOV_MAG_TipoMov ON MOV_MAG (TipoMov)
GO

CREATE TABLE MOV_CONT (
  Progr_Mov_Cont int NOT NULL PRIMARY KEY,
  ID_Mov_Cont nvarchar(100) NOT NULL,
  Data_Mov_Cont datetime NULL,
  Descrizione_Operazione nvarchar(255) NULL,
  Tipo_Mov nvarchar(30) NULL,
  Tipo_Documento nvarchar(10) NULL,
  Numero_Documento nvarchar(20) NULL,
  TipoCliFor nchar(1) NULL,
  CodCliFor nvarchar(20) NULL,
  CodAgente nvarchar(10) NULL,
  ID_Generico nvarchar(30) NULL,
  Sezione nchar(1) NULL,
  Imponibile_Mov_Cont money NOT NULL DEFAULT 0,
  Imposta_Mov_Cont money NOT NULL DEFAULT 0,
  Totale_Mov_Cont money NOT NULL DEFAULT 0,
  Dep nvarchar(2) NULL,
  Giorni_Scadenza int NULL,
  ID_PArtita nvarchar(100) NULL,
  Stato_Partita smallint NOT NULL DEFAULT 0,
  Cod_Cantiere int NOT NULL DEFAULT 0,
  Cod_SubCantiere int NOT NULL DEFAULT 0,
  UltimoAggiornamento datetime NULL,
  [User] nvarchar(50) NULL
)
GO
CREATE INDEX IX_MOV_CONT_ID_Mov_Cont ON MOV_CONT (ID_Mov_Cont)
GO
CREATE INDEX IX_MOV_CONT_CliFor ON MOV_CONT (TipoCliFor, CodCliFor)
GO

CREATE TABLE MOV_IVA (
  Progr_Mov_Iva int NOT NULL PRIMARY KEY,
  ID_Mov_Cont nvarchar(100) NULL,
  Registro nchar(1) NULL,
  Data_Registrazione datetime NULL,
  Numero_Protocollo int NOT NULL DEFAULT 0,
  CodIva nvarchar(6) NULL,
  Imponibile money NOT NULL DEFAULT 0,
  Imposta money NOT NULL DEFAULT 0
)
GO

CREATE TABLE MOV_PROVV (
  Progr_Mov_Provv int NOT NULL PRIMARY KEY,
  ID_Mov_Cont nvarchar(100) NULL,
  CodAgente nvarchar(10) NULL,
  Data_Mov datetime NULL,
  Imponibile money NOT NULL DEFAULT 0,
  Percentuale decimal(5,2) NOT NULL DEFAULT 0,
  Provvigione money NOT NULL DEFAULT 0,
  Liquidata smallint NOT NULL DEFAULT 0
)
GO

CREATE TABLE MOV_TRASP (
  Progr_Mov_Trasp int NOT NULL PRIMARY KEY,
  Data_Trasporto datetime NULL,
  CodVettore nvarchar(20) NULL,
  TipoDoc nvarchar(20) NULL,
  NumDoc nvarchar(20) NULL,
  Colli int NOT NULL DEFAULT 0,
  Peso float NOT NULL DEFAULT 0,
  Porto nvarchar(20) NULL
)
GO

CREATE TABLE SCADENZIARIO (
  ID_Scadenza int IDENTITY(1,1) NOT NULL PRIMARY KEY,
  scadenza datetime NOT NULL,
  TipoCliFor nchar(1) NULL,
  CodCliFor nvarchar(20) NULL,
  ID_PArtita nvarchar(100) NULL,
  Tipo_Documento nvarchar(10) NULL,
  Numero_Documento nvarchar(20) NULL,
  Modalita_Pagamento nvarchar(30) NULL,
  Importo money NOT NULL DEFAULT 0,
  Pagata smallint NOT NULL DEFAULT 0
)
GO
CREATE INDEX IX_SCADENZIARIO_scadenza ON SCADENZIARIO (scadenza)
GO

CREATE TABLE CAUSALI (
  Codice_Causale nvarchar(10) NOT NULL PRIMARY KEY,
  Descrizione_Causale nvarchar(60) NULL,
  Tipo_Causale nvarchar(20) NULL,
  Nome_Tabella_Archiviazione_dati_documento nvarchar(50) NULL,
  Segno_Magazzino nchar(1) NULL,
  Attivazione_causale smallint NOT NULL DEFAULT 0
)
GO

-- Every counter of the company lives in the one row of this table.
CREATE TABLE CONTATORI (
  ID_Contatori int IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Progr_Fatture int NOT NULL DEFAULT 0,
  Progr_ddt int NOT NULL DEFAULT 0,
  Progr_OrdFor int NOT NULL DEFAULT 0,
  Progr_Carico_Merce int NOT NULL DEFAULT 0,
  Progr_Preventivo int NOT NULL DEFAULT 0,
  Progr_Bolla int NOT NULL DEFAULT 0,
  Progr_1 int NOT NULL DEFAULT 0,
  Progr_2 int NOT NULL DEFAULT 0,
  Progr_3 int NOT NULL DEFAULT 0,
  Progr_4 int NOT NULL DEFAULT 0,
  Progr_5 int NOT NULL DEFAULT 0,
  Progr_6 int NOT NULL DEFAULT 0,
  Progr_7 int NOT NULL DEFAULT 0,
  Progr_8 int NOT NULL DEFAULT 0,
  Progr_9 int NOT NULL DEFAULT 0,
  Progr_10 int NOT NULL DEFAULT 0,
  Progr_11 int NOT NULL DEFAULT 0,
  Progr_12 int NOT NULL DEFAULT 0,
  Progr_13 int NOT NULL DEFAULT 0,
  Progr_14 int NOT NULL DEFAULT 0,
  Progr_15 int NOT NULL DEFAULT 0,
  Progr_16 int NOT NULL DEFAULT 0,
  Progr_17 int NOT NULL DEFAULT 0,
  Progr_18 int NOT NULL DEFAULT 0,
  Progr_19 int NOT NULL DEFAULT 0,
  Progr_20 int NOT NULL DEFAULT 0,
  Codice_Libero int NOT NULL DEFAULT 0,
  Contatore_Corpo_Documenti int NOT NULL DEFAULT 0,
  Progr_Mov_Mag int NOT NULL DEFAULT 0,
  Progr_Mov_Cont int NOT NULL DEFAULT 0,
  Progr_Mov_Provv int NOT NULL DEFAULT 0,
  Progr_Mov_Trasp int NOT NULL DEFAULT 0,
  Progr_Mov_Iva int NOT NULL DEFAULT 0
)
GO

-- Document archives. Each causal names the base X of its tables: T_X holds the
-- document headers, C_X (when the documents have lines) their lines, numbered from
-- Contatore_Corpo_Documenti.

CREATE TABLE T_FATTURE (
  ID_Documento int NOT NULL PRIMARY KEY,
  Codice_Causale nvarchar(10) NULL,
  Numero_Documento nvarchar(20) NULL,
  Data_Documento datetime NULL,
  TipoCliFor nchar(1) NULL,
  CodCliFor nvarchar(20) NULL,
  Ragione_Sociale nvarchar(100) NULL,
  CodAgente nvarchar(10) NULL,
  Dep nvarchar(2) NULL,
  Totale_Imponibile money NOT NULL DEFAULT 0,
  Totale_Imposta money NOT NULL DEFAULT 0,
  Totale_Documento money NOT NULL DEFAULT 0,
  Note nvarchar(255) NULL
)
GO

CREATE TABLE C_FATTURE (
  ID_Corpo int NOT NULL PRIMARY KEY,
  ID_Documento int NOT NULL,
  Riga int NOT NULL DEFAULT 0,
  CodArt nvarchar(30) NULL,
  DescrArt nvarchar(120) NULL,
  UM nvarchar(5) NULL,
  Qta float NOT NULL DEFAULT 0,
  Prezzo money NOT NULL DEFAULT 0,
  Sconto decimal(5,2) NOT NULL DEFAULT 0,
  CodIva nvarchar(6) NULL,
  Importo money NOT NULL DEFAULT 0
)
GO
CREATE INDEX IX_C_FATTURE_ID_Documento ON C_FATTURE (ID_Documento)
GO

CREATE TABLE T_NOTE_CREDITO (
  ID_Documento int NOT NULL PRIMARY KEY,
  Codice_Causale nvarchar(10) NULL,
  Numero_Documento nvarchar(20) NULL,
  Data_Documento datetime NULL,
  TipoCliFor nchar(1) NULL,
  CodCliFor nvarchar(20) NULL,
  Ragione_Sociale nvarchar(100) NULL,
  CodAgente nvarchar(10) NULL,
  Dep nvarchar(2) NULL,
  Totale_Imponibile money NOT NULL DEFAULT 0,
  Totale_Imposta money NOT NULL DEFAULT 0,
  Totale_Documento money NOT NULL DEFAULT 0,
  Note nvarchar(255) NULL
)
GO

CREATE TABLE C_NOTE_CREDITO (
  ID_Corpo int NOT NULL PRIMARY KEY,
  ID_Documento int NOT NULL,
  Riga int NOT NULL DEFAULT 0,
  CodArt nvarchar(30) NULL,
  DescrArt nvarchar(120) NULL,
  UM nvarchar(5) NULL,
  Qta float NOT NULL DEFAULT 0,
  Prezzo money NOT NULL DEFAULT 0,
  Sconto decimal(5,2) NOT NULL DEFAULT 0,
  CodIva nvarchar(6) NULL,
  Importo money NOT NULL DEFAULT 0
)
GO
CREATE INDEX IX_C_NOTE_CREDITO_ID_Documento ON C_NOTE_CREDITO (ID_Documento)
GO

CREATE TABLE T_DDT (
  ID_Documento int NOT NULL PRIMARY KEY,
  Codice_Causale nvarchar(10) NULL,
  Numero_Documento nvarchar(20) NULL,
  Data_Documento datetime NULL,
  TipoCliFor nchar(1) NULL,
  CodCliFor nvarchar(20) NULL,
  Ragione_Sociale nvarchar(100) NULL,
  CodAgente nvarchar(10) NULL,
  Dep nvarchar(2) NULL,
  Totale_Imponibile money NOT NULL DEFAULT 0,
  Totale_Imposta money NOT NULL DEFAULT 0,
  Totale_Documento money NOT NULL DEFAULT 0,
  Note nvarchar(255) NULL
)
GO

CREATE TABLE C_DDT (
  ID_Corpo int NOT NULL PRIMARY KEY,
  ID_Documento int NOT NULL,
  Riga int NOT NULL DEFAULT 0,
  CodArt nvarchar(30) NULL,
  DescrArt nvarchar(120) NULL,
  UM nvarchar(5) NULL,
  Qta float NOT NULL DEFAULT 0,
  Prezzo money NOT NULL DEFAULT 0,
  Sconto decimal(5,2) NOT NULL DEFAULT 0,
  CodIva nvarchar(6) NULL,
  Importo money NOT NULL DEFAULT 0
)
GO
CREATE INDEX IX_C_DDT_ID_Documento ON C_DDT (ID_Documento)
GO

CREATE TABLE T_ORDINE_CLIENTE (
  ID_Documento int NOT NULL PRIMARY KEY,
  Codice_Causale nvarchar(10) NULL,
  Numero_Documento nvarchar(20) NULL,
  Data_Documento datetime NULL,
  TipoCliFor nchar(1) NULL,
  CodCliFor nvarchar(20) NULL,
  Ragione_Sociale nvarchar(100) NULL,
  CodAgente nvarchar(10) NULL,
  Dep nvarchar(2) NULL,
  Totale_Imponibile money NOT NULL DEFAULT 0,
  Totale_Imposta money NOT NULL DEFAULT 0,
  Totale_Documento money NOT NULL DEFAULT 0,
  Note nvarchar(255) NULL
)
GO

CREATE TABLE C_ORDINE_CLIENTE (
  ID_Corpo int NOT NULL PRIMARY KEY,
  ID_Documento int NOT NULL,
  Riga int NOT NULL DEFAULT 0,
  CodArt nvarchar(30) NULL,
  DescrArt nvarchar(120) NULL,
  UM nvarchar(5) NULL,
  Qta float NOT NULL DEFAULT 0,
  Prezzo money NOT NULL DEFAULT 0,
  Sconto decimal(5,2) NOT NULL DEFAULT 0,
  CodIva nvarchar(6) NULL,
  Importo money NOT NULL DEFAULT 0
)
GO
CREATE INDEX IX_C_ORDINE_CLIENTE_ID_Documento ON C_ORDINE_CLIENTE (ID_Documento)
GO

CREATE TABLE T_ORDINI_FORNITORE (
  ID_Documento int NOT NULL PRIMARY KEY,
  Codice_Causale nvarchar(10) NULL,
  Numero_Documento nvarchar(20) NULL,
  Data_Documento datetime NULL,
  TipoCliFor nchar(1) NULL,
  CodCliFor nvarchar(20) NULL,
  Ragione_Sociale nvarchar(100) NULL,
  CodAgente nvarchar(10) NULL,
  Dep nvarchar(2) NULL,
  Totale_Imponibile money NOT NULL DEFAULT 0,
  Totale_Imposta money NOT NULL DEFAULT 0,
  Totale_Documento money NOT NULL DEFAULT 0,
  Note nvarchar(255) NULL
)
GO

CREATE TABLE C_ORDINI_FORNITORE (
  ID_Corpo int NOT NULL PRIMARY KEY,
  ID_Documento int NOT NULL,
  Riga int NOT NULL DEFAULT 0,
  CodArt nvarchar(30) NULL,
  DescrArt nvarchar(120) NULL,
  UM nvarchar(5) NULL,
  Qta float NOT NULL DEFAULT 0,
  Prezzo money NOT NULL DEFAULT 0,
  Sconto decimal(5,2) NOT NULL DEFAULT 0,
  CodIva nvarchar(6) NULL,
  Importo money NOT NULL DEFAULT 0
)
GO
CREATE INDEX IX_C_ORDINI_FORNITORE_ID_Documento ON C_ORDINI_FORNITORE (ID_Documento)
GO

CREATE TABLE T_PREVENTIVI (
  ID_Documento int NOT NULL PRIMARY KEY,
  Codice_Causale nvarchar(10) NULL,
  Numero_Documento nvarchar(20) NULL,
  Data_Documento datetime NULL,
  TipoCliFor nchar(1) NULL,
  CodCliFor nvarchar(20) NULL,
  Ragione_Sociale nvarchar(100) NULL,
  CodAgente nvarchar(10) NULL,
  Dep nvarchar(2) NULL,
  Totale_Imponibile money NOT NULL DEFAULT 0,
  Totale_Imposta money NOT NULL DEFAULT 0,
  Totale_Documento money NOT NULL DEFAULT 0,
  Note nvarchar(255) NULL
)
GO

CREATE TABLE T_DISTINTA_BASE (
  ID_Documento int NOT NULL PRIMARY KEY,
  Codice_Causale nvarchar(10) NULL,
  Numero_Documento nvarchar(20) NULL,
  Data_Documento datetime NULL,
  TipoCliFor nchar(1) NULL,
  CodCliFor nvarchar(20) NULL,
  Ragione_Sociale nvarchar(100) NULL,
  CodAgente nvarchar(10) NULL,
  Dep nvarchar(2) NULL,
  Totale_Imponibile money NOT NULL DEFAULT 0,
  Totale_Imposta money NOT NULL DEFAULT 0,
  Totale_Documento money NOT NULL DEFAULT 0,
  Note nvarchar(255) NULL
)
GO

CREATE TABLE C_DISTINTA_BASE (
  ID_Corpo int NOT NULL PRIMARY KEY,
  ID_Documento int NOT NULL,
  Riga int NOT NULL DEFAULT 0,
  CodArt nvarchar(30) NULL,
  DescrArt nvarchar(120) NULL,
  UM nvarchar(5) NULL,
  Qta float NOT NULL DEFAULT 0,
  Prezzo money NOT NULL DEFAULT 0,
  Sconto decimal(5,2) NOT NULL DEFAULT 0,
  CodIva nvarchar(6) NULL,
  Importo money NOT NULL DEFAULT 0
)
GO
CREATE INDEX IX_C_DISTINTA_BASE_ID_Documento ON C_DISTINTA_BASE (ID_Documento)
GO
